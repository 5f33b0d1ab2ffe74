// A camera that delivers frames to the light-spot image thread. This base
// has harmless defaults (nothing converted, every request "succeeds", no
// control limits); CameraV4L2 is the capture through video4linux.
//
// Threads: Open runs on the thread that opens the camera device, before the
// image thread starts; WaitFrame, SetControl and the conversions then run on
// the image thread only; the owner destroys the camera after that thread has
// stopped. The open flag may be read from any thread.
#ifndef CCAMERABASE_H
#define CCAMERABASE_H

#include <atomic>

class CCameraBase {
public:
  virtual ~CCameraBase() = default;

  // Converts the last frame to packed RGB (width x height x 3 bytes).
  virtual void ToRGB(unsigned char * /*out*/) {}
  // Converts the last frame to grey RGB triplets (width x height x 3 bytes).
  virtual void ToGray(unsigned char * /*out*/) {}
  virtual bool Open(const char * /*device*/, int /*width*/, int /*height*/,
                    int /*fps*/) {
    return true;
  }
  virtual bool SetControl(int /*index*/, int /*value*/) { return true; }
  // True when a new frame arrived within the budget.
  virtual bool WaitFrame(unsigned /*tryMicros*/, int /*budgetMillis*/) {
    return true;
  }
  virtual int GetControlMin(int /*index*/) { return 0; }
  virtual int GetControlMax(int /*index*/) { return 0; }
  virtual int GetControlDefault(int /*index*/) { return 0; }

  bool IsOpen() const { return m_bOpen; }

protected:
  CCameraBase() = default;
  CCameraBase(const CCameraBase &) = delete;
  CCameraBase &operator=(const CCameraBase &) = delete;

  // Set while the camera streams. Written by the opening thread and by the
  // image thread (which may close the camera), read from any thread.
  std::atomic<bool> m_bOpen{false};
};

#endif // CCAMERABASE_H
