// Dear ImGui's OpenGL 3 renderer with its OpenGL functions taken from libepoxy
// instead of the loader it embeds, which indexes past its own table on start.
#include <epoxy/gl.h>

#include "imgui_impl_opengl3.cpp"
