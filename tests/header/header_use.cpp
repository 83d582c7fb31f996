// The same host code as C++ (see header_use.c).
#include "header_use.c"
