// Whether the display's OpenGL is a software rasterizer. WebKit composites a
// page through OpenGL when it can; through a software rasterizer (Mesa's
// llvmpipe on a virtual display, in a virtual machine or without a graphics
// driver) every tile is painted on the CPU all the same and kept a second
// time as a texture in the process's own memory, so painting the page on the
// CPU directly costs less memory and no more time.
#ifndef BASE_WINDOW_GTK_SOFTWARE_GL_H_
#define BASE_WINDOW_GTK_SOFTWARE_GL_H_

#include <gtk/gtk.h>

#include <optional>
#include <string_view>

namespace base::window {

// True for the names of software rasterizers, as OpenGL renderers ("llvmpipe
// (LLVM 15.0.6, 256 bits)", "softpipe", "Software Rasterizer") or as EGL
// drivers ("swrast", "kms_swrast"), false for hardware ones.
bool IsSoftwareRenderer(std::string_view gl_renderer);

// Asks the EGL driver for `display` (X11; on other systems the driver EGL
// picks without a window system) for its name; nothing when EGL cannot start
// or does not name its driver.
std::optional<bool> UsesSoftwareGl(GdkDisplay* display);

}  // namespace base::window

#endif  // BASE_WINDOW_GTK_SOFTWARE_GL_H_
