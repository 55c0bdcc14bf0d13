/* The baseline of benchmarks/demarrage.sh: what any SDL2 + OpenGL 3 window costs
 * before its first frame on this machine. It opens a window of the program's
 * size, compiles one shader pair, draws one triangle, reads the frame back and
 * quits. */
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <stdlib.h>

/* Vertex shader that passes each 2-D position straight through as clip space, with z 0 and w 1, so
   the triangle's coordinates below are drawn as given. Version 150 is the GLSL of the 3.2 context
   that main asks for. */
static const char* sommets =
    "#version 150\nin vec2 p;\nvoid main() { gl_Position = vec4(p, 0.0, 1.0); }\n";
static const char* fragments = "#version 150\nout vec4 c;\nvoid main() { c = vec4(0.2, 0.4, 0.8, 1.0); }\n";

/* Creates and compiles one shader and returns its name so that main can attach it to the program. */
static GLuint compiler(GLenum type, const char* source) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &source, NULL);
    glCompileShader(s);
    return s;
}

int main(void) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    /* These attributes only take effect if set before SDL_GL_CreateContext. They ask for a
       forward-compatible 3.2 core context, in which drawing needs the vertex array object bound
       below. */
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_Window* fenetre = SDL_CreateWindow("fenetre nue", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1240, 800,
                                           SDL_WINDOW_OPENGL);
    if (!fenetre) return 1;
    SDL_GLContext gl = SDL_GL_CreateContext(fenetre);
    if (!gl) return 1;
    GLuint programme = glCreateProgram();
    glAttachShader(programme, compiler(GL_VERTEX_SHADER, sommets));
    glAttachShader(programme, compiler(GL_FRAGMENT_SHADER, fragments));
    glLinkProgram(programme);
    const float triangle[] = {-0.5f, -0.5f, 0.5f, -0.5f, 0.0f, 0.5f};
    GLuint vao = 0, vbo = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof triangle, triangle, GL_STATIC_DRAW);
    /* Attribute 0 reads two floats per vertex, tightly packed (stride 0), from the start of vbo.
       The bound vao records this layout for the draw call. */
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, 0);
    glEnableVertexAttribArray(0);
    glClearColor(0.95f, 0.96f, 0.98f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(programme);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    /* 1240 × 800 pixels × 4 bytes (RGBA) = 3,968,000 bytes, the window's whole frame. Reading it
       back into client memory makes the draw finish before the swap. */
    unsigned char* pixels = malloc((size_t)1240 * 800 * 4);
    glReadPixels(0, 0, 1240, 800, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    SDL_GL_SwapWindow(fenetre);
    free(pixels);
    /* Teardown runs in reverse order of creation: the context, then the window, then SDL itself. */
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(fenetre);
    SDL_Quit();
    return 0;
}
