// The two-pen board of types 1, 25 and 26 (and, through CKestoBoardWorkET,
// the older board of type 0).
//
// 8-byte reports on the base loop (head 0xEE first pen, 0xAA second pen,
// byte 7 the exclusive-or of bytes 0 to 6). Byte 2 is the kind: pen down or
// moving, pen up, the pen tray's front and back keys, or a key code of the
// board frame. In a two-user mode the second pen reaches the whiteboard
// software as touch records instead of moving the pointer.
#ifndef CKESTOBOARDWORKETPD_H
#define CKESTOBOARDWORKETPD_H

#include "boards/CKestoBoardWorkSingle.h"

class CKestoBoardWorkETPD : public CKestoBoardWorkSingle {
public:
  // Report kinds (byte 2).
  enum : unsigned char {
    KIND_PRESS = 0x81,
    KIND_RELEASE = 0x83,
    KIND_FRONT = 0x85,
    KIND_BACK = 0x87,
  };

  CKestoBoardWorkETPD();
  ~CKestoBoardWorkETPD() override;

  bool AttachDevice(CDeviceBase *device) override;
  int GetDataType() override;
  bool ParseData() override;
  bool LoadPanelSet() override;
  void OnPressT() override;
  void OnPressS() override;
  void OnReleaseT() override;
  void OnReleaseS() override;
  void OnFrontKey() override;
  void OnBackKey() override;
  bool OnSideKey(int x, int y, int user) override;
  bool OnCommand(int type, int value) override;

protected:
  explicit CKestoBoardWorkETPD(const SinglePointSettings &settings);
  // The record of the older board (CKestoBoardWorkET).
  static const SinglePointSettings &EtSettings();

  // The tray keys act for the first pen only.
  bool FirstPen() const;

  int m_iScreenW, m_iScreenH;
};

#endif // CKESTOBOARDWORKETPD_H
