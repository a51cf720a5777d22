/*
 * Parses an SVG from memory, renders it onto a transparent square surface and collects the encoded
 * PNG in a string. The library objects are held by unique_ptr, so each early return releases what
 * was created before it.
 */
#include "svg_icon.h"

#include <cairo.h>
#include <gio/gio.h>
#include <librsvg/rsvg.h>

#include <memory>

namespace apps {
namespace {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct SurfaceDestroy {
  void operator()(cairo_surface_t *surface) const { cairo_surface_destroy(surface); }
};
struct ContextDestroy {
  void operator()(cairo_t *context) const { cairo_destroy(context); }
};

// Cairo hands over the PNG in pieces, so each call appends to the string passed as closure.
cairo_status_t appendBytes(void *closure, const unsigned char *data, unsigned int length) {
  static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::optional<std::string> svgIconPNG(std::string_view svg, int pixels) {
  if (pixels <= 0) return std::nullopt;
  // The stream does not copy the bytes, and the null destroy function leaves them to the caller:
  // svg must stay valid until the handle has been loaded.
  std::unique_ptr<GInputStream, GObjectUnref> stream(
      g_memory_input_stream_new_from_data(svg.data(), static_cast<gssize>(svg.size()), nullptr));
  // Shared by both calls below. GLib wants it null on entry, which holds because a failed load
  // returns first.
  GError *error = nullptr;
  std::unique_ptr<RsvgHandle, GObjectUnref> handle(
      rsvg_handle_new_from_stream_sync(stream.get(), nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &error));
  if (!handle) {
    g_clear_error(&error);
    return std::nullopt;
  }
  std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels, pixels));
  std::unique_ptr<cairo_t, ContextDestroy> context(cairo_create(surface.get()));
  const RsvgRectangle viewport{0, 0, static_cast<double>(pixels), static_cast<double>(pixels)};
  if (!rsvg_handle_render_document(handle.get(), context.get(), &viewport, &error)) {
    g_clear_error(&error);
    return std::nullopt;
  }
  // Completes any pending drawing before the pixels are read for encoding.
  cairo_surface_flush(surface.get());
  std::string png;
  if (cairo_surface_write_to_png_stream(surface.get(), appendBytes, &png) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  return png;
}

}  // namespace apps
