// A small X client that paints what the pointer draws: a window over the
// whole screen, a line wherever the pointer moves with button 1 held, a dot
// where button 1 goes down, a ring where button 3 is clicked. It keeps the
// picture in a pixmap, so that it can be saved whatever covers the window.
//
//   DemoCanvas canvas;
//   canvas.Open(":5");   // window mapped, events selected
//   canvas.Start();      // its own thread reads the events
//   ... the pointer draws ...
//   canvas.Stop();
//   canvas.SavePng("demo.png", error);
//
// Threads: Open, Start, Stop and SavePng on one thread; the event thread in
// between. Counts() may be called from any thread.
#ifndef TOOLS_DEMO_DEMOCANVAS_H
#define TOOLS_DEMO_DEMOCANVAS_H

#include <atomic>
#include <string>
#include <thread>

typedef struct _XDisplay Display;

class DemoCanvas {
public:
  DemoCanvas() = default;
  ~DemoCanvas();
  DemoCanvas(const DemoCanvas &) = delete;
  DemoCanvas &operator=(const DemoCanvas &) = delete;

  // Connects, creates the window and waits until it is mapped. False with a
  // reason when any of that fails.
  bool Open(const std::string &display, std::string &error);
  int Width() const { return m_width; }
  int Height() const { return m_height; }

  void Start();
  void Stop();

  struct Counts {
    int strokes = 0;     // button 1 presses
    int rightClicks = 0; // button 3 presses
    int releases = 0;    // releases of buttons 1 and 3
    int motions = 0;     // motion events with button 1 held
  };
  Counts Snapshot() const;

  // Writes the picture as an 8-bit RGB PNG (after Stop).
  bool SavePng(const std::string &path, std::string &error);

private:
  void Run();
  void Handle(void *event);

  Display *m_display = nullptr;
  unsigned long m_window = 0, m_pixmap = 0;
  void *m_gc = nullptr;
  unsigned long m_ink = 0, m_ring = 0, m_paper = 0;
  int m_width = 0, m_height = 0;
  int m_lastX = 0, m_lastY = 0;
  int m_stopPipe[2] = {-1, -1};
  std::thread m_thread;
  // Written by the event thread, read by any.
  std::atomic<int> m_strokes{0}, m_rightClicks{0}, m_releases{0}, m_motions{0};
};

#endif
