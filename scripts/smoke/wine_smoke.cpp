// Checks that a 32-bit Windows program under Wine gets a real GL context and
// real display-mode switches from the test X server. Built and run by
// wine-smoke.sh; exit status 0 means every check passed.
//
//   wine_smoke.exe            GL renderer + mode list + switch to 640x480 and back
//   wine_smoke.exe --no-modes GL renderer only (for Xvfb, which cannot switch)
#include <windows.h>
#include <GL/gl.h>

#include <cstdio>
#include <cstring>

namespace {

// Failed checks add up here without stopping the run; main turns a nonzero count into exit status
// 1.
int failures = 0;

void check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", what);
    if (!ok) ++failures;
}

LRESULT CALLBACK wndProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProcA(h, m, w, l);
}

void checkGl() {
    WNDCLASSA wc{};
    // CS_OWNDC gives the window one device context for its whole life, so the pixel format and the
    // GL context stay tied to the same one.
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = wndProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "wine_smoke";
    RegisterClassA(&wc);
    HWND wnd = CreateWindowA("wine_smoke", "wine_smoke", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64,
                             nullptr, nullptr, wc.hInstance, nullptr);
    check(wnd != nullptr, "CreateWindow");
    // The failure is already counted, and without a window there is no device context for the
    // remaining checks.
    if (!wnd) return;
    HDC dc = GetDC(wnd);
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 24;
    pfd.cDepthBits = 16;
    int format = ChoosePixelFormat(dc, &pfd);
    // The format has to be set before wglCreateContext. ChoosePixelFormat gives 0 on failure, and
    // then SetPixelFormat is not tried.
    check(format != 0 && SetPixelFormat(dc, format, &pfd), "pixel format");
    HGLRC rc = wglCreateContext(dc);
    check(rc != nullptr && wglMakeCurrent(dc, rc), "wglCreateContext/wglMakeCurrent");
    if (rc) {
        const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        std::printf("GL_RENDERER: %s\n", renderer ? renderer : "(null)");
        check(renderer != nullptr, "glGetString(GL_RENDERER)");
        // A clear read back proves the context really renders.
        glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        // Zeroed so that a read that writes nothing leaves red at 0 and fails the check. With a
        // double-buffered format both the clear and the read use the back buffer, so no swap is
        // needed.
        unsigned char px[4] = {};
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        check(px[0] == 255 && px[1] == 0 && px[2] == 0, "clear to red reads back red");
        // Teardown runs in reverse: the context is made non-current, then deleted, before its
        // device context and window go.
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(rc);
    }
    ReleaseDC(wnd, dc);
    DestroyWindow(wnd);
}

// True only when the display settings and the system metrics both give this size, so a switch that
// reached just one of them fails.
bool currentSize(DWORD w, DWORD h) {
    DEVMODEA dm{};
    dm.dmSize = sizeof dm;
    return EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &dm) && dm.dmPelsWidth == w &&
           dm.dmPelsHeight == h && GetSystemMetrics(SM_CXSCREEN) == int(w) &&
           GetSystemMetrics(SM_CYSCREEN) == int(h);
}

bool offered(DWORD w, DWORD h) {
    DEVMODEA dm{};
    dm.dmSize = sizeof dm;
    // Modes are numbered from 0, and the first index past the end returns false and ends the loop.
    for (DWORD i = 0; EnumDisplaySettingsA(nullptr, i, &dm); ++i)
        if (dm.dmPelsWidth == w && dm.dmPelsHeight == h) return true;
    return false;
}

// dmFields names only width and height, so colour depth and refresh rate are not requested.
// CDS_FULLSCREEN makes the switch temporary and leaves the stored desktop mode alone.
LONG switchTo(DWORD w, DWORD h) {
    DEVMODEA dm{};
    dm.dmSize = sizeof dm;
    dm.dmPelsWidth = w;
    dm.dmPelsHeight = h;
    dm.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
    return ChangeDisplaySettingsA(&dm, CDS_FULLSCREEN);
}

void checkModes() {
    DEVMODEA dm{};
    dm.dmSize = sizeof dm;
    std::printf("modes:");
    DWORD lastW = 0, lastH = 0;
    for (DWORD i = 0; EnumDisplaySettingsA(nullptr, i, &dm); ++i) {
        // Drops only neighbouring repeats, such as one size at several colour depths: 640x480,
        // 640x480, 800x600 prints two entries, but a size that comes back later prints again.
        if (dm.dmPelsWidth == lastW && dm.dmPelsHeight == lastH) continue;
        lastW = dm.dmPelsWidth;
        lastH = dm.dmPelsHeight;
        std::printf(" %lux%lu", lastW, lastH);
    }
    std::printf("\n");
    check(offered(640, 480), "640x480 offered");
    check(!offered(320, 200), "320x200 not offered");
    check(currentSize(1024, 768), "desktop starts at 1024x768");
    check(switchTo(640, 480) == DISP_CHANGE_SUCCESSFUL, "ChangeDisplaySettings 640x480");
    check(currentSize(640, 480), "current mode reads back 640x480");
    check(switchTo(320, 200) != DISP_CHANGE_SUCCESSFUL, "ChangeDisplaySettings 320x200 refused");
    // A null mode with flags 0 returns to the stored mode, which the temporary switch did not
    // overwrite.
    check(ChangeDisplaySettingsA(nullptr, 0) == DISP_CHANGE_SUCCESSFUL, "restore desktop mode");
    check(currentSize(1024, 768), "current mode reads back 1024x768");
}

}  // namespace

int main(int argc, char** argv) {
    checkGl();
    // Only the first argument is looked at, and argc is tested before argv[1] is read.
    if (!(argc > 1 && std::strcmp(argv[1], "--no-modes") == 0)) checkModes();
    std::printf("%s\n", failures ? "wine smoke FAILED" : "wine smoke passed");
    return failures ? 1 : 0;
}
