/* libLumo: access to the optical touch screens over Linux hidraw.
 *
 * The one header for programs; it includes every family of the API. */
#ifndef LUMO_H
#define LUMO_H

#include <Lumo/LumoCalibration.h>
#include <Lumo/LumoCallback.h>
#include <Lumo/LumoCommand.h>
#include <Lumo/LumoExport.h>
#include <Lumo/LumoParameter.h>
#include <Lumo/LumoProtocol.h>
#include <Lumo/LumoTouchScreen.h>

#endif /* LUMO_H */
