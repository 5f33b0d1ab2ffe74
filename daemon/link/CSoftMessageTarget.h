// What a message from the whiteboard software changes (CKestoBoardIPCSock::
// OnRecv): the software state the work threads read, and commands for the
// work thread. SoftwareLink implements it for the channel it owns.
#ifndef CSOFTMESSAGETARGET_H
#define CSOFTMESSAGETARGET_H

class CSoftMessageTarget {
public:
  virtual ~CSoftMessageTarget() = default;
  // "Start" (true) and "Close" (false).
  virtual void SetSoftStarted(bool started) = 0;
  // "InBoardFrm" (true) and "NotInBoardFrm" (false).
  virtual void SetInBoardFrame(bool inFrame) = 0;
  // The port of a "StartDual" or "StartDualSplit".
  virtual void SetDualValue(int port) = 0;
  // OnCommand of the work thread, dropped when there is none.
  virtual bool CommandWork(int type, int value) = 0;
};

#endif // CSOFTMESSAGETARGET_H
