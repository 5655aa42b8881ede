#include "base/window/gtk/software_gl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <gdk/gdkx.h>
// Xlib's macro of this name would rewrite base::Status in the code compiled
// after it; this file uses neither.
#undef Status

#include <array>
#include <string>

#include "base/text/ascii.h"

namespace base::window {

bool IsSoftwareRenderer(std::string_view gl_renderer) {
  static constexpr std::array<std::string_view, 4> kSoftware = {"llvmpipe", "softpipe", "swrast",
                                                                "software rasterizer"};
  const std::string name = base::text::ToLowerAscii(gl_renderer);
  for (std::string_view software : kSoftware) {
    if (name.find(software) != std::string::npos) return true;
  }
  return false;
}

std::optional<bool> UsesSoftwareGl(GdkDisplay* display) {
  // Which platforms EGL can start on at all (a client extension each).
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  const std::string_view platforms = client != nullptr ? client : "";
  // A connection and an EGL display of the probe's own, ended before it
  // returns: the toolkit's and WebKit's displays are left as they are, and
  // what the driver set up for the probe is freed with it.
  Display* x11 = nullptr;
  EGLDisplay egl = EGL_NO_DISPLAY;
  if (GDK_IS_X11_DISPLAY(display)) {
    if (platforms.find("EGL_KHR_platform_x11") == std::string_view::npos) return std::nullopt;
    x11 = XOpenDisplay(DisplayString(gdk_x11_display_get_xdisplay(display)));
    if (x11 == nullptr) return std::nullopt;
    egl = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, x11, nullptr);
  } else if (platforms.find("EGL_MESA_platform_surfaceless") != std::string_view::npos) {
    egl = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  }
  std::optional<bool> software;
  EGLint major = 0;
  EGLint minor = 0;
  if (egl != EGL_NO_DISPLAY && eglInitialize(egl, &major, &minor)) {
    // The driver's name: "swrast" for Mesa's software rasterizers, "iris",
    // "radeonsi", ... otherwise; other vendors' EGL does not say.
    const char* extensions = eglQueryString(egl, EGL_EXTENSIONS);
    using DriverName = const char* (*)(EGLDisplay);
    auto driver_name =
        extensions != nullptr &&
                std::string_view(extensions).find("EGL_MESA_query_driver") != std::string_view::npos
            ? reinterpret_cast<DriverName>(eglGetProcAddress("eglGetDisplayDriverName"))
            : nullptr;
    const char* driver = driver_name != nullptr ? driver_name(egl) : nullptr;
    if (driver != nullptr && *driver != '\0') software = IsSoftwareRenderer(driver);
    eglTerminate(egl);
  }
  if (x11 != nullptr) XCloseDisplay(x11);
  return software;
}

}  // namespace base::window
