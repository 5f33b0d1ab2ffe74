// The split-screen decision of the two-user mode, as one pure function.
//
// The screen is cut at a vertical line M (screen pixels). Of the two touches
// A and B that a report carries, the one on the left works the pointer (user
// T) and the one on the right reaches the whiteboard software as touch
// events (user S). Given where the two touches lie, the decision says what
// happens to T and to S; T's action is carried out before S's.
//
// A single touch inside M - 9 .. M + 9 changes nothing (a dead band), so a
// finger resting on the line does not flip between the users.
#ifndef DUALSPLIT_H
#define DUALSPLIT_H

struct SplitInput {
  int mid;        // M
  int xA, xB;     // screen x of A and B (of (0, 0) when not touching)
  bool touchingA; // A's status says touching
  bool touchingB;
  bool liftedA; // A's status is 0 (no touch; other statuses are neither)
  bool liftedB;
};

struct SplitDecision {
  enum Action {
    NONE = 0,
    PRESS_A, // the user takes block A's point
    PRESS_B, // the user takes block B's point
    RELEASE,
  };
  Action t = NONE; // user T: the pointer
  Action s = NONE; // user S: the software's touch
};

// The dead band on either side of the split line, in pixels.
constexpr int kSplitDeadBand = 9;

SplitDecision DecideSplit(const SplitInput &in);

#endif // DUALSPLIT_H
