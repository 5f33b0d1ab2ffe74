// libLumo's platform layer, for C++ programs: the operations the SDK itself is
// built on (threads that start parked, events, mutexes, and the touch screens
// over hidraw and libudev), exported under their names in the namespace
// LumoVarnok. C programs use <Lumo/Lumo.h>, whose Lumo... functions wrap the
// device operations.
//
// Every handle is an opaque void* owned by the caller from its creation to the
// matching close operation; a null handle makes every operation do nothing or
// report failure. "bool" results are true on success. Every operation may be
// called from any thread; a device handle carries no lock, so the caller
// serialises the feature-report exchanges on one handle.
//
// Each operation prints a progress line ("LumoSdk: ...") to standard output.
#ifndef LUMO_LUMOVARNOK_H
#define LUMO_LUMOVARNOK_H

#include <Lumo/LumoExport.h>

namespace LumoVarnok {

// --- Threads, events, mutexes ----------------------------------------------

typedef void (*ThreadEntry)(void *argument);

// Creates a thread that runs entry(argument) once resumed. Returns when the
// thread has started and parked before its entry function; null when it
// cannot be created.
LUMO_API void *CreateSuspendedThread(ThreadEntry entry, void *argument);
// The body of every thread created above; context is the thread's record.
LUMO_API void *run(void *context);
// Lets a parked thread enter its entry function.
LUMO_API void ResumeThread(void *thread);
// Waits for the thread to end; the result of the join (0 for a null handle).
LUMO_API int ThreadJoin(void *thread);
// Detaches the thread (unless joined) and frees the handle.
LUMO_API void CloseThread(void *thread);
// Sleeps the given number of milliseconds (0 to 255).
LUMO_API void Sleep(unsigned char milliseconds);

// Events: ClickThreadEvent sets an event and wakes one waiter;
// WaitForThreadEvent waits until it is set and resets it; CheckThreadEvent
// only looks (false for a null handle).
LUMO_API void *CreateThreadEvent();
LUMO_API void CloseThreadEvent(void *event);
LUMO_API void ClickThreadEvent(void *event);
LUMO_API bool CheckThreadEvent(void *event);
LUMO_API void WaitForThreadEvent(void *event);

// Mutexes with default (non-recursive) attributes.
LUMO_API void *CreateMutex();
LUMO_API void CloseMutex(void *mutex);
LUMO_API void Lock(void *mutex);
LUMO_API void Unlock(void *mutex);

// --- Touch screens ---------------------------------------------------------

// A USB vendor and product ID. Lists of them end with the pair (0, 0).
struct _HardwareID {
  unsigned short vendorId;
  unsigned short productId;
};

// The report ID of the SDK's feature reports: the report ID an enumeration
// looks for in a device's report descriptor, and the first byte of every
// feature report.
constexpr unsigned char kFeatureReportID = 0x55;

// Enumeration callbacks: the device's sysfs path (not its /dev node) and its
// USB serial number (null when the device has none). Both strings belong to
// the library and are valid only during the call.
typedef void (*DeviceCallbackA)(void *user, const char *path,
                                const wchar_t *serial);
typedef void (*DeviceCallbackW)(void *user, const wchar_t *path,
                                const wchar_t *serial);

// Calls callback, on the calling thread, for every hidraw device whose USB IDs
// are in list, whose report descriptor declares reportId and which has a USB
// device among its ancestors. Converting the serial (and, for W, the path)
// leaves the whole process in the "C" locale.
LUMO_API void EnumDevicesA(DeviceCallbackA callback, void *user,
                           const _HardwareID *list, unsigned char reportId);
LUMO_API void EnumDevicesW(DeviceCallbackW callback, void *user,
                           const _HardwareID *list, unsigned char reportId);

// Lets EnumDevicesW run on EnumDevicesA: forward (an EnumDevicesA callback
// whose user pointer is the adapter) converts the path to a wide string (null
// stays null) and calls the wide callback.
struct DeviceCallbackAdapter {
  DeviceCallbackW callback;
  void *user;

  LUMO_API static void forward(void *adapter, const char *path,
                               const wchar_t *serial);
};

// Opens the hidraw device at sysPath (a path an enumeration reported) and
// stores its handle in *device.
LUMO_API bool OpenDeviceA(const char *sysPath, void **device);
LUMO_API bool OpenDeviceW(const wchar_t *sysPath, void **device);
// Closes the node and frees the handle; when closing fails, the handle stays.
LUMO_API bool CloseDevice(void *device);
// Copies the USB serial number with its terminating 0 into buffer
// (bufferSize in bytes). The size it needs, in bytes, is stored in *outSize
// (when given) before the buffer is checked, so a failed call still tells it.
LUMO_API bool GetDeviceSerialNumber(void *device, wchar_t *buffer,
                                    unsigned int bufferSize,
                                    unsigned int *outSize);

// Reads a feature report of length bytes into buffer: buffer[0] is set to
// kFeatureReportID and the device's report lands in buffer, report ID first.
// A length of 0 succeeds without any I/O.
LUMO_API bool GetFeature(void *device, unsigned char *buffer,
                         unsigned short length);
// Sends buffer as a feature report of length bytes; buffer[0] is the report
// ID, as the caller prepared it.
LUMO_API bool SetFeature(void *device, unsigned char *buffer,
                         unsigned short length);

// data points to one input report, report ID first, in a buffer of the read
// loop; it is valid only during the call.
typedef void (*InterruptCallback)(void *user, void *data, unsigned int length);

// Reads the device's input reports on the calling thread and hands each to
// callback until stopEvent (an event handle) is set, then returns.
LUMO_API void ReadInterrupts(void *device, void *stopEvent,
                             InterruptCallback callback, void *user);

} // namespace LumoVarnok

#endif // LUMO_LUMOVARNOK_H
