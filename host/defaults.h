// Where the Debian packages put the game data (freedoom, libirrlicht-doc).
// Under Wine the Unix root is the drive Z:.
#pragma once

#if defined(_WIN32)
#define ORV_HOST_DATA_ROOT "Z:"
#else
#define ORV_HOST_DATA_ROOT ""
#endif

#define ORV_HOST_DEFAULT_WAD ORV_HOST_DATA_ROOT "/usr/share/games/doom/freedoom2.wad"
#define ORV_HOST_DEFAULT_MODEL ORV_HOST_DATA_ROOT "/usr/share/doc/libirrlicht-dev/media/sydney.md2.gz"
#define ORV_HOST_DEFAULT_SKIN ORV_HOST_DATA_ROOT "/usr/share/doc/libirrlicht-dev/media/sydney.bmp.gz"
