/*
 * Draws a recorded Scene onto cairo ARGB32 image surfaces. render allocates its own surface and
 * render_into wraps a buffer the caller owns; both check their arguments with check_args and then
 * call draw_on. draw_on sets the damage clip, font options and optional clear, builds a
 * device-scale base matrix and hands off to play_scene. play_scene walks the commands, composes
 * each command's transform with that base, skips commands that are invisible or degenerate, and
 * pairs clip pushes with cairo save/restore. RenderedImage owns the allocated surface and reads it
 * back as un-premultiplied colours or writes it as PNG; text drawing also calls play_scene to
 * paint icon glyphs.
 */
#include "kalu_ui/cairo_backend.h"

#include <cairo.h>
#include <fmt/format.h>

#include <cmath>

#include "cairo_play.h"
#include "kalu_ui/scene.h"
#include "text_internal.h"

namespace kalu_ui::cairo_backend {

namespace {

// Replaces the context matrix instead of composing with it, so each command starts from base
// whatever earlier commands set. For example, t translating by (10,0) with base scaling by 2 maps
// (1,1) to (11,1) and then to (22,2).
void set_matrix(cairo_t* cr, const cairo_matrix_t& base, const Affine& t) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.m[0], t.m[1], t.m[2], t.m[3], t.m[4], t.m[5]);
  cairo_matrix_t out;
  cairo_matrix_multiply(&out, &m, &base);  // t first, then the device scale
  cairo_set_matrix(cr, &out);
}

// A zero or non-finite determinant collapses drawing to a line or point, and cairo puts the
// context in an error state when given such a matrix; every later command would then be lost and
// draw_on would report failure.
bool invertible(const Affine& t) {
  const double d = t.determinant();
  return std::isfinite(d) && d != 0.0;
}

void set_color(cairo_t* cr, Color c) {
  cairo_set_source_rgba(cr, c.red(), c.green(), c.blue(), c.alpha());
}

void append_path(cairo_t* cr, const BezPath& path) {
  for (const auto& el : path.elements()) {
    switch (el.kind) {
      case PathEl::Kind::MoveTo:
        cairo_move_to(cr, el.p0.x, el.p0.y);
        break;
      case PathEl::Kind::LineTo:
        cairo_line_to(cr, el.p0.x, el.p0.y);
        break;
      // The cubic's control points lie two thirds of the way from each end toward the quadratic
      // control point. For a start of (0,0), control (3,3) and end (6,0), they are (2,2) and
      // (4,2).
      case PathEl::Kind::QuadTo: {
        double x0 = 0.0, y0 = 0.0;
        if (cairo_has_current_point(cr)) {
          cairo_get_current_point(cr, &x0, &y0);
        } else {
          // With no current point the quadratic is taken to start at the origin, as the CurveTo
          // case does.
          cairo_move_to(cr, 0.0, 0.0);
        }
        // Degree elevation: the cubic with the same curve.
        cairo_curve_to(cr, x0 + 2.0 / 3.0 * (el.p0.x - x0), y0 + 2.0 / 3.0 * (el.p0.y - y0),
                       el.p1.x + 2.0 / 3.0 * (el.p0.x - el.p1.x),
                       el.p1.y + 2.0 / 3.0 * (el.p0.y - el.p1.y), el.p1.x, el.p1.y);
        break;
      }
      case PathEl::Kind::CurveTo:
        // Without this, cairo would start the curve at its first control point instead of the
        // origin.
        if (!cairo_has_current_point(cr)) cairo_move_to(cr, 0.0, 0.0);
        cairo_curve_to(cr, el.p0.x, el.p0.y, el.p1.x, el.p1.y, el.p2.x, el.p2.y);
        break;
      case PathEl::Kind::ClosePath:
        cairo_close_path(cr);
        break;
    }
  }
}

// Starts a fresh path so that anything left from an earlier command, such as the text command's
// move_to, is not filled along with this shape. A circle whose radius is zero, negative or NaN
// leaves the path empty, so nothing is drawn.
void append_shape(cairo_t* cr, const Shape& shape) {
  cairo_new_path(cr);
  if (const auto* r = std::get_if<Rect>(&shape)) {
    cairo_rectangle(cr, r->x0, r->y0, r->width(), r->height());
  } else if (const auto* c = std::get_if<Circle>(&shape)) {
    if (c->radius > 0.0) cairo_arc(cr, c->center.x, c->center.y, c->radius, 0.0, 2 * M_PI);
  } else if (const auto* l = std::get_if<Line>(&shape)) {
    cairo_move_to(cr, l->p0.x, l->p0.y);
    cairo_line_to(cr, l->p1.x, l->p1.y);
  } else if (const auto* p = std::get_if<BezPath>(&shape)) {
    append_path(cr, *p);
  } else {
    append_path(cr, shape_to_path(shape));
  }
}

// Join::Round and any value outside the enum both give a round join.
cairo_line_join_t to_cairo(Join j) {
  switch (j) {
    case Join::Miter:
      return CAIRO_LINE_JOIN_MITER;
    case Join::Bevel:
      return CAIRO_LINE_JOIN_BEVEL;
    case Join::Round:
      break;
  }
  return CAIRO_LINE_JOIN_ROUND;
}

// Cap::Round and any value outside the enum both give a round cap.
cairo_line_cap_t to_cairo(Cap c) {
  switch (c) {
    case Cap::Butt:
      return CAIRO_LINE_CAP_BUTT;
    case Cap::Square:
      return CAIRO_LINE_CAP_SQUARE;
    case Cap::Round:
      break;
  }
  return CAIRO_LINE_CAP_ROUND;
}

// cairo rejects dash arrays with negative entries or only zeros. {0,3} passes, while {0,0}, {4,-1}
// and an empty list fail and give a solid line.
bool usable_dashes(const std::vector<double>& d) {
  bool any_on = false;
  for (double v : d) {
    if (!std::isfinite(v) || v < 0.0) return false;
    any_on = any_on || v > 0.0;
  }
  return any_on;
}

// Plays one scene; every command restores the state it changes, clips are
// cairo save/restore pairs.
}  // namespace

// clips counts the pushes not yet popped. A pop with no push is ignored, and pushes still open
// when the list ends are restored after the loop, so cr's save depth is the same on return.
void play_scene(cairo_t* cr, const Scene& scene, const cairo_matrix_t& base) {
  int clips = 0;
  for (const auto& cmd : scene.commands()) {
    if (const auto* f = std::get_if<FillCmd>(&cmd)) {
      if (f->color.a == 0 || !invertible(f->transform)) continue;
      set_matrix(cr, base, f->transform);
      append_shape(cr, f->shape);
      cairo_set_fill_rule(
          cr, f->rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
      set_color(cr, f->color);
      cairo_fill(cr);
    } else if (const auto* s = std::get_if<StrokeCmd>(&cmd)) {
      const auto& st = s->style;
      if (s->color.a == 0 || !invertible(s->transform) || !std::isfinite(st.width) ||
          st.width <= 0.0) {
        continue;
      }
      set_matrix(cr, base, s->transform);
      append_shape(cr, s->shape);
      cairo_set_line_width(cr, st.width);
      cairo_set_line_join(cr, to_cairo(st.join));
      cairo_set_line_cap(cr, to_cairo(st.cap));
      // A non-finite miter limit falls back to 4.0.
      cairo_set_miter_limit(cr, std::isfinite(st.miter_limit) ? st.miter_limit : 4.0);
      if (usable_dashes(st.dashes)) {
        cairo_set_dash(cr, st.dashes.data(), static_cast<int>(st.dashes.size()),
                       std::isfinite(st.dash_offset) ? st.dash_offset : 0.0);
      } else {
        // The dash pattern stays in the context, so it must be cleared or the previous stroke's
        // dashes would carry over.
        cairo_set_dash(cr, nullptr, 0, 0.0);
      }
      set_color(cr, s->color);
      cairo_stroke(cr);
    } else if (const auto* t = std::get_if<TextCmd>(&cmd)) {
      if (t->color.a == 0 || !invertible(t->transform)) continue;
      set_matrix(cr, base, t->transform);
      // The layout's top-left is drawn at the transformed origin. The source colour must be set
      // first, because the icon shape renderer in text.cpp reads it back.
      cairo_new_path(cr);
      cairo_move_to(cr, 0.0, 0.0);
      set_color(cr, t->color);
      pango_cairo_show_layout(cr, t->layout->impl().layout);
    } else if (const auto* im = std::get_if<ImageCmd>(&cmd)) {
      const Image& img = *im->image;
      // The pixel count must equal width×height (12 for a 4×3 image), because the wrap below
      // assumes tightly packed rows of width*4 bytes.
      if (!invertible(im->transform) || im->dest.width() <= 0.0 || im->dest.height() <= 0.0 ||
          img.pixels.size() != static_cast<std::size_t>(img.width) * img.height) {
        continue;
      }
      // Wraps the image's pixels without copying them. The surface is destroyed only after
      // cairo_restore has dropped the source pattern that refers to it.
      cairo_surface_t* src = cairo_image_surface_create_for_data(
          reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(img.pixels.data())),
          CAIRO_FORMAT_ARGB32, img.width, img.height, img.width * 4);
      cairo_save(cr);
      set_matrix(cr, base, im->transform);
      // Maps image pixels onto dest. A 100×50 image into dest (10,20)-(210,120) is scaled by 2
      // both ways, so pixel (50,25) lands at (110,70).
      cairo_translate(cr, im->dest.x0, im->dest.y0);
      cairo_scale(cr, im->dest.width() / img.width, im->dest.height() / img.height);
      cairo_set_source_surface(cr, src, 0.0, 0.0);
      cairo_pattern_set_filter(cairo_get_source(cr), im->filter == ImageFilter::Nearest
                                                         ? CAIRO_FILTER_NEAREST
                                                         : CAIRO_FILTER_GOOD);
      // Padding makes filtering at the edges repeat the edge pixels instead of fading to
      // transparent; the clip to the image rectangle keeps that padding from painting outside
      // dest.
      cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
      cairo_new_path(cr);
      cairo_rectangle(cr, 0.0, 0.0, img.width, img.height);
      cairo_clip(cr);
      // NaN or infinite opacity paints fully opaque; other values are clamped to 0..1.
      const double opacity = std::isfinite(im->opacity) ? std::clamp(im->opacity, 0.0, 1.0) : 1.0;
      cairo_paint_with_alpha(cr, opacity);
      cairo_restore(cr);
      cairo_surface_destroy(src);
    } else if (const auto* c = std::get_if<PushClipCmd>(&cmd)) {
      // Saving before the clip lets the matching pop's restore remove the clip together with the
      // matrix set here.
      cairo_save(cr);
      ++clips;
      if (!invertible(c->transform)) {
        // A degenerate clip hides everything inside it.
        cairo_identity_matrix(cr);
        cairo_new_path(cr);
        cairo_rectangle(cr, 0, 0, 0, 0);
      } else {
        set_matrix(cr, base, c->transform);
        append_shape(cr, c->shape);
      }
      // Set explicitly because an earlier even-odd fill leaves its rule in the context.
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
      cairo_clip(cr);
    } else if (std::holds_alternative<PopClipCmd>(cmd)) {
      // cairo_restore without a matching save would put the context into an error state or undo a
      // save made by the caller.
      if (clips > 0) {
        cairo_restore(cr);
        --clips;
      }
    }
  }
  while (clips-- > 0) cairo_restore(cr);
}

namespace {

// The only rectangles are in logical units and are rounded outward to device pixels: at scale 1.5,
// x from 1 to 3 becomes pixels 1 to 5.
Status draw_on(cairo_surface_t* surface, const Scene& scene, double scale,
               std::optional<Color> clear, std::span<const Rect> only = {}) {
  cairo_t* cr = cairo_create(surface);
  if (!only.empty()) {
    // Whole device pixels, so that an edge pixel is cleared and drawn whole.
    for (const Rect& r : only) {
      const double x0 = std::floor(r.x0 * scale), y0 = std::floor(r.y0 * scale);
      const double x1 = std::ceil(r.x1 * scale), y1 = std::ceil(r.y1 * scale);
      if (std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1) &&
          x1 > x0 && y1 > y0) {
        cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
      }
    }
    // If every rectangle was skipped, the path is empty and the clip hides everything, so nothing
    // is cleared or drawn.
    cairo_clip(cr);
  }
  // These are the same options the text cache's Pango context shapes with, so drawn glyphs match
  // their measured sizes.
  cairo_font_options_t* opts = text::new_font_options();
  cairo_set_font_options(cr, opts);
  cairo_font_options_destroy(opts);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
  if (clear) {
    // SOURCE replaces the pixels under the clip, alpha included, rather than blending over them;
    // OVER is restored before the scene is played.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    set_color(cr, *clear);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  }
  cairo_matrix_t base;
  cairo_matrix_init_scale(&base, scale, scale);
  play_scene(cr, scene, base);
  // The status must be read before cairo_destroy, because it lives in the context.
  const cairo_status_t st = cairo_status(cr);
  cairo_destroy(cr);
  // Flushing makes cairo's writes visible to anyone reading the pixel memory directly.
  cairo_surface_flush(surface);
  if (st != CAIRO_STATUS_SUCCESS) {
    return fail("drawing failed: {}", cairo_status_to_string(st));
  }
  return {};
}

// 32767 is cairo's largest image surface dimension.
Status check_args(int width, int height, double scale) {
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767) {
    return fail("image size {}x{} is not drawable", width, height);
  }
  if (!std::isfinite(scale) || scale <= 0.0) {
    return fail("scale factor {} is not positive", scale);
  }
  return {};
}

}  // namespace

// The buffer stays the caller's; only the cairo surface wrapping it is created and destroyed here.
// The stride must be a multiple of 4 and at least cairo's minimum, which is 40 bytes for width 10.
Status render_into(const Scene& scene, std::uint8_t* data, int width, int height, int stride,
                   double scale, std::optional<Color> clear, std::span<const Rect> only) {
  if (auto ok = check_args(width, height, scale); !ok) return ok;
  if (data == nullptr || stride < cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width) ||
      stride % 4 != 0) {
    return fail("stride {} is too small for width {}", stride, width);
  }
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, width, height, stride);
  Status st = draw_on(surface, scene, scale, clear, only);
  cairo_surface_destroy(surface);
  return st;
}

// Holds the one reference to the surface that render allocated.
struct RenderedImage::Impl {
  cairo_surface_t* surface = nullptr;
  ~Impl() {
    if (surface != nullptr) cairo_surface_destroy(surface);
  }
};

RenderedImage::RenderedImage(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RenderedImage::RenderedImage(RenderedImage&&) noexcept = default;
RenderedImage& RenderedImage::operator=(RenderedImage&&) noexcept = default;
RenderedImage::~RenderedImage() = default;

int RenderedImage::width() const { return cairo_image_surface_get_width(impl_->surface); }
int RenderedImage::height() const { return cairo_image_surface_get_height(impl_->surface); }

// Coordinates outside the image give transparent. The native-endian ARGB32 word is premultiplied,
// so each channel is divided back by alpha with rounding: with alpha 128, a stored 64 gives
// (64·255+64)/128 = 128. The min guards against channels above alpha, and alpha 0 gives all zeros.
Color RenderedImage::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width() || y >= height()) return Color::transparent();
  const unsigned char* row =
      cairo_image_surface_get_data(impl_->surface) +
      static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(impl_->surface);
  const std::uint32_t px = reinterpret_cast<const std::uint32_t*>(row)[x];
  const std::uint32_t a = px >> 24;
  auto un = [a](std::uint32_t v) -> std::uint8_t {
    return a == 0 ? 0
                  : static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (v * 255 + a / 2) / a));
  };
  return {un((px >> 16) & 0xFF), un((px >> 8) & 0xFF), un(px & 0xFF), static_cast<std::uint8_t>(a)};
}

Status RenderedImage::write_png(const std::string& path) const {
  const cairo_status_t st = cairo_surface_write_to_png(impl_->surface, path.c_str());
  if (st != CAIRO_STATUS_SUCCESS) {
    return fail("cannot write {}: {}", path, cairo_status_to_string(st));
  }
  return {};
}

// The background is painted with SOURCE over the whole surface before the scene, so every pixel
// starts at exactly that colour.
Result<RenderedImage> render(const Scene& scene, int width, int height, double scale,
                             Color background) {
  if (auto ok = check_args(width, height, scale); !ok) return fail(ok.error());
  auto impl = std::make_unique<RenderedImage::Impl>();
  impl->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  // On failure cairo returns an error surface rather than null, and Impl's destructor still
  // releases it.
  if (cairo_surface_status(impl->surface) != CAIRO_STATUS_SUCCESS) {
    return fail("cannot make a {}x{} image: {}", width, height,
                cairo_status_to_string(cairo_surface_status(impl->surface)));
  }
  if (auto st = draw_on(impl->surface, scene, scale, background); !st) return fail(st.error());
  return RenderedImage(std::move(impl));
}

}  // namespace kalu_ui::cairo_backend
