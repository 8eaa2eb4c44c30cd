/*
 * Exports the engine's marked symbols where NELVO_ENGINE_LIBRARY is defined, and imports them
 * elsewhere.
 */
#pragma once

#include <QtGlobal>

#if defined(NELVO_ENGINE_LIBRARY)
#define NELVO_ENGINE_EXPORT Q_DECL_EXPORT
#else
#define NELVO_ENGINE_EXPORT Q_DECL_IMPORT
#endif
