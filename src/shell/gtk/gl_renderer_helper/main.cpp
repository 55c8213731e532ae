// parlavo-gl-renderer: prints the name of the OpenGL ES renderer that EGL gives on the X
// display ($DISPLAY), such as "llvmpipe (LLVM 15.0.6, 256 bits)", and exits with 0; exits with
// 1 and a reason on standard error when there is none. The shell runs it once (see
// shell/gtk/gl_renderer_probe.h): loading a GL driver costs the loading process a dozen MiB
// and, for a software one, a few hundred milliseconds, which the application keeps out of its
// own process and its start-up.
//
// Usage: parlavo-gl-renderer
#include <cstdio>
#include <cstdlib>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <X11/Xlib.h>

namespace {

int fail(char const* why)
{
    std::fprintf(stderr, "parlavo-gl-renderer: %s\n", why);
    return 1;
}

// A current context on a 1×1 off-screen surface: the renderer is only known inside one.
// Nothing is released: the process ends right after (see main).
int print_renderer(EGLDisplay display)
{
    if (!eglInitialize(display, nullptr, nullptr))
        return fail("EGL cannot be initialised on this display");
    if (!eglBindAPI(EGL_OPENGL_ES_API))
        return fail("EGL offers no OpenGL ES");
    EGLint const wanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint found = 0;
    if (!eglChooseConfig(display, wanted, &config, 1, &found) || found == 0)
        return fail("no EGL configuration for OpenGL ES 2");
    EGLint const size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display, config, size);
    EGLint const version[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, version);
    if (surface == EGL_NO_SURFACE || context == EGL_NO_CONTEXT || !eglMakeCurrent(display, surface, surface, context))
        return fail("no OpenGL ES context");
    auto const* renderer = reinterpret_cast<char const*>(glGetString(GL_RENDERER));
    if (!renderer)
        return fail("the context names no renderer");
    std::printf("%s\n", renderer);
    return 0;
}

}

int main(int argc, char**)
{
    if (argc != 1) {
        std::fputs("usage: parlavo-gl-renderer\n", stderr);
        return 2;
    }
    Display* x11 = XOpenDisplay(nullptr);
    if (!x11)
        return fail("cannot open the X display");
    EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, x11, nullptr);
    if (display == EGL_NO_DISPLAY)
        return fail("EGL has no display for X11");
    int const status = print_renderer(display);
    // Ends without the driver's and the libraries' exit handlers: they would only release what
    // the process is about to give back anyway, and the leak check of a sanitizer build would
    // take the driver's kept allocations for leaks and change the exit status.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
