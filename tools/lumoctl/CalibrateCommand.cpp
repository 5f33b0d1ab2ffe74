// calibrate POINTS-FILE [--apply | --cancel], calibrate --apply | --cancel |
// --reset.
#include "CalibrationPoints.h"
#include "Commands.h"
#include "Console.h"
#include "TouchScreenChoice.h"

#include <Lumo/Lumo.h>

namespace lumoctl {

namespace {

// The prefix of every failure message this command prints.
const char kOp[] = "calibrate";
const char kNoAnswer[] = "the controller refused or did not answer";

// Turns the pending preview into the stored calibration; a non-zero return is reported with both
// possible causes, because the return value here does not tell them apart.
int Apply(const OpenScreen &screen) {
  if (LumoCalibrationApplyPreview(screen.Handle()) != 0)
    return Console::Fail(kOp, std::string("storing the preview failed: no "
                                          "preview is pending, or ") +
                                  kNoAnswer);
  std::fprintf(Console::Out(),
               "%s: the preview is now the stored "
               "calibration\n",
               screen.Screen().node.c_str());
  return kExitOk;
}

// Drops the pending preview, so the controller goes back to the stored calibration.
int Cancel(const OpenScreen &screen) {
  if (LumoCalibrationCancelPreview(screen.Handle()) != 0)
    return Console::Fail(kOp, std::string("cancelling the preview failed: ") +
                                  kNoAnswer);
  std::fprintf(Console::Out(),
               "%s: preview cancelled, the stored "
               "calibration is in use\n",
               screen.Screen().node.c_str());
  return kExitOk;
}

// Removes the stored calibration; RunCalibrate reaches this only when no points file was given.
int Reset(const OpenScreen &screen) {
  if (LumoCalibrationReset(screen.Handle()) != 0)
    return Console::Fail(kOp, std::string("resetting the calibration failed: "
                                          "") +
                                  kNoAnswer);
  std::fprintf(Console::Out(), "%s: stored calibration removed\n",
               screen.Screen().node.c_str());
  return kExitOk;
}

} // namespace

// Parses the words, then either acts on the current preview (no file) or loads a new preview from
// a points file and, if a flag follows, applies or cancels it at once. For example, "calibrate
// pts.txt --apply" fits, previews and stores the points, while "calibrate pts.txt" leaves the
// preview pending.
int RunCalibrate(const Invocation &call) {
  std::string file, action;
  for (const std::string &word : call.words) {
    // At most one action is accepted; a second one, even a repeat of the same flag, is a usage
    // error.
    if (word == "--apply" || word == "--cancel" || word == "--reset") {
      if (!action.empty())
        return Console::Fail(kOp, "choose one of --apply, --cancel, --reset",
                             kExitUsage);
      action = word;
    } else if (word.size() > 1 && word[0] == '-') {
      return Console::Fail(kOp, "unknown option " + word, kExitUsage);
    } else if (!file.empty()) {
      return Console::Fail(kOp, "takes one points file", kExitUsage);
    } else {
      file = word;
    }
  }
  if (file.empty() && action.empty())
    return Console::Fail(kOp,
                         "needs a points file, --apply, --cancel or "
                         "--reset (see lumoctl calibrate --help)",
                         kExitUsage);
  // --apply and --cancel may follow a file and then act on the preview it has just set; --reset
  // has no such use.
  if (!file.empty() && action == "--reset")
    return Console::Fail(kOp, "--reset takes no points file", kExitUsage);

  // Without a file, action holds one of the three flags, so the final branch is --reset.
  if (file.empty()) {
    OpenScreen screen;
    if (const int status = screen.Open(kOp, call.device))
      return status;
    return action == "--apply"    ? Apply(screen)
           : action == "--cancel" ? Cancel(screen)
                                  : Reset(screen);
  }

  // Read, check and fit the points before the controller is touched.
  std::string text, error;
  if (!ReadTextFile(file, text, error))
    return Console::Fail(kOp, error);
  CalibrationPoints points;
  if (!ParseCalibrationPoints(text, points, error))
    return Console::Fail(kOp, file + ": " + error + "; nothing was written");
  FitSummary fit;
  // The fit is computed only locally, and its summary is printed before the controller is opened,
  // so a poor set of points shows before any preview.
  if (!FitCalibration(points, fit, error))
    return Console::Fail(kOp, file + ": " + error + "; nothing was written");
  FILE *out = Console::Out();
  std::fprintf(out,
               "fit: %zu points, degree %d (calibration type 0x%02x), largest "
               "distance from a target %.2f\n",
               points.Count(), fit.degree, fit.type, fit.largest);

  OpenScreen screen;
  if (const int status = screen.Open(kOp, call.device))
    return status;
  // The file's target spans become the screen rectangle that the preview maps onto.
  const _X_RangeF xRange{points.xRange[0], points.xRange[1]};
  const _X_RangeF yRange{points.yRange[0], points.yRange[1]};
  // Passes the number of points, not of floats; values holds 4 floats per point.
  if (LumoCalibrationFullScreenPreview(screen.Handle(), points.values.data(),
                                       static_cast<unsigned>(points.Count()),
                                       xRange, yRange) != 0)
    return Console::Fail(kOp, std::string("the preview failed: ") + kNoAnswer +
                                  ", or its screen rectangle does not fit "
                                  "the points");
  std::fprintf(out, "%s: preview active\n", screen.Screen().node.c_str());
  if (action == "--apply")
    return Apply(screen);
  if (action == "--cancel")
    return Cancel(screen);
  // Without --apply or --cancel, the preview stays active until a later invocation decides.
  std::fprintf(out, "keep it with 'lumoctl calibrate --apply', drop it with "
                    "'lumoctl calibrate --cancel'\n");
  return kExitOk;
}

} // namespace lumoctl
