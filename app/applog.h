/*
 * Provides the lcApp logging category, named brevio.app, for the application's messages.
 */
#ifndef BREVIO_APPLOG_H
#define BREVIO_APPLOG_H

#include "song/songlog.h"

BREVIO_LOGGING_CATEGORY(lcApp, "brevio.app")

#endif
