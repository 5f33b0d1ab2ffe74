/*
 * Opens an override-redirect window over the whole default screen and mirrors every drawing into a
 * pixmap of the same size, so that Expose can repaint from it and SavePng can read the picture
 * back. Open must succeed before Start. Start runs Run on its own thread, which drains X events
 * into Handle until Stop writes to a pipe and joins the thread. Left-button presses and drags draw
 * ink, and right-button presses draw rings. The counters are atomics that Snapshot can read from
 * another thread. The destructor stops the thread before it frees the X resources.
 */
#include "DemoCanvas.h"

#include "PngFile.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kLineWidth = 3;
constexpr int kDotRadius = 3;
constexpr int kRingRadius = 9;

unsigned long Colour(Display *display, const char *name,
                     unsigned long fallback) {
  XColor exact, screen;
  const int number = DefaultScreen(display);
  if (XAllocNamedColor(display, DefaultColormap(display, number), name, &screen,
                       &exact))
    return screen.pixel;
  return fallback;
}

// The 8-bit channel of pixel under mask.
uint8_t Channel(unsigned long pixel, unsigned long mask) {
  if (!mask)
    return 0;
  int shift = 0;
  // shift finds the lowest set bit of the mask. For a mask of 0xF800, shift is 11 and max is 31,
  // so a field of 31 becomes 255 and 16 becomes 131. A zero mask is excluded above because this
  // loop would never end.
  while (!((mask >> shift) & 1))
    ++shift;
  const unsigned long max = mask >> shift;
  return static_cast<uint8_t>(((pixel & mask) >> shift) * 255 / max);
}

} // namespace

DemoCanvas::~DemoCanvas() {
  // The thread is stopped first so that it no longer uses the display while the resources are
  // freed and the display is closed.
  Stop();
  if (m_display) {
    if (m_gc)
      XFreeGC(m_display, static_cast<GC>(m_gc));
    if (m_pixmap)
      XFreePixmap(m_display, m_pixmap);
    if (m_window)
      XDestroyWindow(m_display, m_window);
    XCloseDisplay(m_display);
  }
}

bool DemoCanvas::Open(const std::string &display, std::string &error) {
  m_display = XOpenDisplay(display.c_str());
  if (!m_display) {
    error = "cannot open the X display " + display;
    return false;
  }
  const int screen = DefaultScreen(m_display);
  m_width = DisplayWidth(m_display, screen);
  m_height = DisplayHeight(m_display, screen);
  m_paper = WhitePixel(m_display, screen);
  m_ink = Colour(m_display, "#1f3a93", BlackPixel(m_display, screen));
  m_ring = Colour(m_display, "#d62828", BlackPixel(m_display, screen));

  // Override-redirect: the window covers the whole screen, so its
  // coordinates are the screen's, also under a window manager.
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = m_paper;
  attributes.event_mask = ButtonPressMask | ButtonReleaseMask |
                          PointerMotionMask | ExposureMask |
                          StructureNotifyMask;
  m_window = XCreateWindow(
      m_display, RootWindow(m_display, screen), 0, 0,
      static_cast<unsigned>(m_width), static_cast<unsigned>(m_height), 0,
      CopyFromParent, InputOutput, CopyFromParent,
      CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
  // The pixmap has the default depth, like the window created with CopyFromParent on the root, so
  // XCopyArea between the two is valid.
  m_pixmap =
      XCreatePixmap(m_display, m_window, static_cast<unsigned>(m_width),
                    static_cast<unsigned>(m_height),
                    static_cast<unsigned>(DefaultDepth(m_display, screen)));
  GC gc = XCreateGC(m_display, m_window, 0, nullptr);
  m_gc = gc;
  // A new pixmap's contents are undefined, so it is filled with paper before any Expose copies
  // from it.
  XSetForeground(m_display, gc, m_paper);
  XFillRectangle(m_display, m_pixmap, gc, 0, 0, static_cast<unsigned>(m_width),
                 static_cast<unsigned>(m_height));
  // Strokes are drawn 3 pixels wide with round caps and joins; the right-button branch changes the
  // width and restores it afterwards.
  XSetLineAttributes(m_display, gc, kLineWidth, LineSolid, CapRound, JoinRound);
  XStoreName(m_display, m_window, "board demo canvas");
  XMapRaised(m_display, m_window);
  // Mapped once MapNotify arrives.
  for (;;) {
    XEvent event;
    // Events that arrive before MapNotify are read and discarded.
    XNextEvent(m_display, &event);
    if (event.type == MapNotify)
      break;
  }
  if (pipe2(m_stopPipe, O_CLOEXEC) != 0) {
    error = "cannot create a pipe";
    return false;
  }
  return true;
}

void DemoCanvas::Start() {
  // The thread captures this, so the object must outlive it; the destructor calls Stop for that
  // reason.
  m_thread = std::thread([this] { Run(); });
}

void DemoCanvas::Stop() {
  // Once the thread has been joined, another call returns here.
  if (!m_thread.joinable())
    return;
  const char byte = 1;
  if (write(m_stopPipe[1], &byte, 1) < 0) {
    // The thread then ends with the display; nothing else to do.
  }
  m_thread.join();
  close(m_stopPipe[0]);
  close(m_stopPipe[1]);
}

DemoCanvas::Counts DemoCanvas::Snapshot() const {
  Counts c;
  c.strokes = m_strokes.load();
  c.rightClicks = m_rightClicks.load();
  c.releases = m_releases.load();
  c.motions = m_motions.load();
  return c;
}

void DemoCanvas::Run() {
  pollfd fds[2] = {{ConnectionNumber(m_display), POLLIN, 0},
                   {m_stopPipe[0], POLLIN, 0}};
  for (;;) {
    // Xlib may already hold events it read from the socket, and poll would not report those, so
    // they are drained before blocking.
    while (XPending(m_display)) {
      XEvent event;
      XNextEvent(m_display, &event);
      Handle(&event);
    }
    // The flush sends the drawing requests before the thread blocks in poll.
    XFlush(m_display);
    // An interrupted poll goes round the loop again; any other error ends the thread.
    if (poll(fds, 2, -1) < 0 && errno != EINTR)
      return;
    // Any event on the pipe, whether data or hangup, ends the loop.
    if (fds[1].revents)
      return;
  }
}

void DemoCanvas::Handle(void *raw) {
  XEvent &event = *static_cast<XEvent *>(raw);
  GC gc = static_cast<GC>(m_gc);
  // Each drawing goes to the pixmap and to the window alike, so the pixmap always holds the whole
  // picture.
  const auto both = [&](auto draw) {
    draw(m_pixmap);
    draw(m_window);
  };
  switch (event.type) {
  case Expose:
    XCopyArea(m_display, m_pixmap, m_window, gc, event.xexpose.x,
              event.xexpose.y, static_cast<unsigned>(event.xexpose.width),
              static_cast<unsigned>(event.xexpose.height), event.xexpose.x,
              event.xexpose.y);
    break;
  case ButtonPress: {
    const int x = event.xbutton.x, y = event.xbutton.y;
    if (event.xbutton.button == Button1) {
      XSetForeground(m_display, gc, m_ink);
      both([&](Drawable d) {
        XFillArc(m_display, d, gc, x - kDotRadius, y - kDotRadius,
                 2 * kDotRadius, 2 * kDotRadius, 0, 360 * 64);
      });
      // The press point anchors the first line segment of the drag.
      m_lastX = x;
      m_lastY = y;
      ++m_strokes;
    } else if (event.xbutton.button == Button3) {
      XSetForeground(m_display, gc, m_ring);
      // Rings are drawn 2 pixels wide, and the width is reset to kLineWidth right after, so ink
      // strokes keep their width.
      XSetLineAttributes(m_display, gc, 2, LineSolid, CapRound, JoinRound);
      both([&](Drawable d) {
        XDrawArc(m_display, d, gc, x - kRingRadius, y - kRingRadius,
                 2 * kRingRadius, 2 * kRingRadius, 0, 360 * 64);
      });
      XSetLineAttributes(m_display, gc, kLineWidth, LineSolid, CapRound,
                         JoinRound);
      ++m_rightClicks;
    }
    break;
  }
  case ButtonRelease:
    if (event.xbutton.button == Button1 || event.xbutton.button == Button3)
      ++m_releases;
    break;
  case MotionNotify:
    // PointerMotionMask delivers every motion, but only motion with the left button held draws and
    // counts.
    if (event.xmotion.state & Button1Mask) {
      const int x = event.xmotion.x, y = event.xmotion.y;
      XSetForeground(m_display, gc, m_ink);
      both([&](Drawable d) {
        XDrawLine(m_display, d, gc, m_lastX, m_lastY, x, y);
      });
      m_lastX = x;
      m_lastY = y;
      ++m_motions;
    }
    break;
  default:
    break;
  }
}

bool DemoCanvas::SavePng(const std::string &path, std::string &error) {
  // The pixmap is read instead of the window, so parts of the window that are covered still come
  // out right.
  XImage *image =
      XGetImage(m_display, m_pixmap, 0, 0, static_cast<unsigned>(m_width),
                static_cast<unsigned>(m_height), AllPlanes, ZPixmap);
  if (!image) {
    error = "cannot read the canvas back from the X server";
    return false;
  }
  // A pixmap has no visual of its own, so the image carries no colour
  // masks: the pixels are those of the screen's default visual.
  const Visual *visual = DefaultVisual(m_display, DefaultScreen(m_display));
  RgbImage rgb;
  rgb.width = m_width;
  rgb.height = m_height;
  // The image holds 3 bytes per pixel, row by row; a 1920 x 1080 screen needs 6,220,800 bytes.
  rgb.pixels.resize(static_cast<size_t>(m_width) * m_height * 3);
  for (int y = 0; y < m_height; ++y)
    for (int x = 0; x < m_width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      // For example, pixel (2, 1) on a 1920-wide screen starts at byte (1 * 1920 + 2) * 3 = 5766.
      uint8_t *out = &rgb.pixels[(static_cast<size_t>(y) * m_width + x) * 3];
      out[0] = Channel(pixel, visual->red_mask);
      out[1] = Channel(pixel, visual->green_mask);
      out[2] = Channel(pixel, visual->blue_mask);
    }
  XDestroyImage(image);
  return WritePng(path, rgb, error);
}
