/*
 * Declares the lcTags logging category, named brevio.tags, for tag code.
 */
#ifndef BREVIO_TAGSLOG_H
#define BREVIO_TAGSLOG_H

#include "song/songlog.h"

BREVIO_LOGGING_CATEGORY(lcTags, "brevio.tags")

#endif
