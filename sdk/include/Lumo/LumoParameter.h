/* libLumo: the parameter sections of the touch screen's controller.
 *
 * The controller keeps its configuration in its storage. The library reaches
 * it through a working copy, the swap area of numbered 32-byte blocks: the
 * copy is loaded from storage, read or changed block by block, and saved
 * back. A section is a fixed run of blocks holding one record; the first
 * byte of its first block is 1 when it holds data, the record follows from
 * the second byte on, and the bytes after the record up to the end of the
 * last block carry no meaning (the library writes them as zeros).
 *
 *   section                     target  blocks   record bytes
 *   board SN                    any     0        25
 *   screen parameter            main    1-5      150
 *   camera parameter            any     1-3      82
 *   calibration parameter       main    6-11     186
 *   device config               main    12-15    34
 *   virtual key parameter       main    16-21    169
 *   calibration parameter temp  main    22-27    186
 *   product type                main    29       1
 *   product key                 main    30       25
 *   product SN                  main    31       25
 *
 * Main is the main controller (LUMO_TARGET_MAIN, 0x80); on it blocks 1 to 5
 * hold the screen parameter, on a slave module blocks 1 to 3 hold the camera
 * parameter (the camera-parameter setters take slave addresses only). The
 * library passes the records through unchanged, except the
 * calibration records and the screen rectangle (LumoCalibration.h).
 *
 * Every function returns 0 on success and -1 on failure.
 *  - A getter loads the swap area from storage and reads the section's
 *    blocks; a section whose first byte is not 1 reads as a failure. The
 *    buffer receives the record only (payload bytes), and must hold it.
 *  - A setter loads the swap area from storage (so that the other sections
 *    stay as they are), writes the section's blocks in ascending order and
 *    saves the swap area to storage. A setter that fails before the save
 *    leaves the stored copy unchanged.
 *  - The camera-parameter setter and LumoParameterFcbSet refuse the main
 *    controller's address without any I/O: there they would overwrite the
 *    screen parameter, and the whole-set write would erase the main
 *    controller's swap area.
 *  - As every command, the calls take no lock and block until their
 *    exchanges are decided; serialise calls per handle. The load-change-save
 *    sequence is not protected against another client changing the swap area
 *    in between. */
#ifndef LUMO_PARAMETER_H
#define LUMO_PARAMETER_H

#include <Lumo/LumoExport.h>

LUMO_EXTERN_C_BEGIN

/* Record sizes, in bytes. */
#define LUMO_SN_BYTES 25
#define LUMO_SCREEN_PARAMETER_BYTES 150
#define LUMO_CAMERA_PARAMETER_BYTES 82
#define LUMO_CALIBRATION_RECORD_BYTES 186
#define LUMO_DEVICE_CONFIG_BYTES 34
#define LUMO_VIRTUAL_KEY_PARAMETER_BYTES 169

#pragma pack(push, 1)

/* A serial number or key: board SN, product SN, product key. */
typedef struct _ParameterSN {
  unsigned char bytes[LUMO_SN_BYTES];
} _ParameterSN;

/* The main controller's screen parameter. Bytes 16 to 31 hold the screen
 * rectangle as four little-endian floats: x range (first, second), then
 * y range (first, second). */
typedef struct _ScreenParameter {
  unsigned char bytes[LUMO_SCREEN_PARAMETER_BYTES];
} _ScreenParameter;

/* A slave module's camera parameter. */
typedef struct _CameraParameter {
  unsigned char bytes[LUMO_CAMERA_PARAMETER_BYTES];
} _CameraParameter;

/* A calibration as the controller keeps it (calibration parameter and its
 * preview copy, the calibration parameter temp); little-endian, packed.
 * type and bounds as in _CalibrationParameter (LumoCalibration.h); the
 * coefficients widened to double (for a linear type only the first 8 carry
 * meaning); valid is 1 when the record holds a calibration, 0 after a
 * reset. */
typedef struct _CalibrationRecord {
  unsigned char type;
  unsigned char bounds[16];
  double coefficients[20];
  double scale;
  unsigned char valid;
} _CalibrationRecord;

typedef struct _DeviceConfig {
  unsigned char bytes[LUMO_DEVICE_CONFIG_BYTES];
} _DeviceConfig;

typedef struct _VirtualKeyParameter {
  unsigned char bytes[LUMO_VIRTUAL_KEY_PARAMETER_BYTES];
} _VirtualKeyParameter;

/* Every section of the main controller (801 bytes). */
typedef struct _CcbParameter {
  _ParameterSN boardSN;                        /* offset 0 */
  _ScreenParameter screenParameter;            /* 25 */
  _CalibrationRecord calibrationParameter;     /* 175 */
  _DeviceConfig deviceConfig;                  /* 361 */
  _VirtualKeyParameter virtualKeyParameter;    /* 395 */
  _CalibrationRecord calibrationParameterTemp; /* 564 */
  unsigned char productType;                   /* 750 */
  _ParameterSN productKey;                     /* 751 */
  _ParameterSN productSN;                      /* 776 */
} _CcbParameter;

/* Both sections of a slave module (107 bytes). */
typedef struct _FcbParameter {
  _ParameterSN boardSN;             /* offset 0 */
  _CameraParameter cameraParameter; /* 25 */
} _FcbParameter;

#pragma pack(pop)

/* ---- Whole sets ----------------------------------------------------------
 * LumoParameterCcbGet zeroes the record, loads the swap area and reads the
 * sections in this order: board SN, screen parameter, calibration parameter,
 * device config, virtual key parameter, product type, calibration parameter
 * temp, product key, product SN. The first failure stops it; the record
 * keeps what was read so far. LumoParameterCcbSet erases the swap area,
 * writes the sections in the same order and saves the swap area once; when
 * it fails, the swap area may be erased or partly written, but the stored
 * copy is unchanged. The Fcb pair does the same with a slave's board SN and
 * camera parameter. */

LUMO_API int LumoParameterCcbGet(void *handle, _CcbParameter *parameter);
LUMO_API int LumoParameterCcbSet(void *handle, _CcbParameter parameter);
LUMO_API int LumoParameterFcbGet(void *handle, int target,
                                 _FcbParameter *parameter);
LUMO_API int LumoParameterFcbSet(void *handle, int target,
                                 _FcbParameter parameter);

/* ---- Single sections: getters --------------------------------------------
 * A null buffer fails without I/O. */

LUMO_API int LumoParameterGetBoardSN(void *handle, int target,
                                     void *buffer); /* 25 bytes */
LUMO_API int LumoParameterGetCameraParameter(void *handle, int target,
                                             void *buffer); /* 82 bytes */
LUMO_API int LumoParameterGetScreenParameter(void *handle,
                                             void *buffer); /* 150 bytes */
LUMO_API int LumoParameterGetCalibrationParameter(void *handle,
                                                  void *buffer); /* 186 */
LUMO_API int LumoParameterGetDeviceConfig(void *handle,
                                          void *buffer); /* 34 bytes */
LUMO_API int LumoParameterGetVirtualKeyParameter(void *handle,
                                                 void *buffer); /* 169 */
LUMO_API int LumoParameterGetCalibrationParameterTemp(void *handle,
                                                      void *buffer); /* 186 */
LUMO_API int LumoParameterGetProductType(void *handle,
                                         void *buffer); /* 1 byte */
LUMO_API int LumoParameterGetProductKey(void *handle,
                                        void *buffer); /* 25 bytes */
LUMO_API int LumoParameterGetProductSN(void *handle,
                                       void *buffer); /* 25 bytes */

/* ---- Single sections: setters -------------------------------------------- */

LUMO_API int LumoParameterSetBoardSN(void *handle, int target,
                                     _ParameterSN record);
/* Slave modules only: the main controller's address fails without I/O. */
LUMO_API int LumoParameterSetCameraParameter(void *handle, int target,
                                             _CameraParameter record);
/* A null record fails without I/O. */
LUMO_API int LumoParameterSetScreenParameter(void *handle,
                                             const _ScreenParameter *record);
LUMO_API int LumoParameterSetCalibrationParameter(void *handle,
                                                  _CalibrationRecord record);
LUMO_API int LumoParameterSetDeviceConfig(void *handle, _DeviceConfig record);
LUMO_API int LumoParameterSetVirtualKeyParameter(void *handle,
                                                 _VirtualKeyParameter record);
LUMO_API int
LumoParameterSetCalibrationParameterTemp(void *handle,
                                         _CalibrationRecord record);
LUMO_API int LumoParameterSetProductKey(void *handle, _ParameterSN record);
LUMO_API int LumoParameterSetProductSN(void *handle, _ParameterSN record);
LUMO_API int LumoParameterSetProductType(void *handle, unsigned char type);

/* ---- Product key ---------------------------------------------------------
 * LumoGetProductKey reads the product key into a 25-byte buffer (a null
 * buffer fails without I/O; on failure the buffer is untouched);
 * LumoSetProductKey writes it. */

LUMO_API int LumoGetProductKey(void *handle, void *buffer);
LUMO_API int LumoSetProductKey(void *handle, _ParameterSN record);

LUMO_EXTERN_C_END

#endif /* LUMO_PARAMETER_H */
