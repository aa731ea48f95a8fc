// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small helpers for talking to the camera SDK: judging result objects and reading the texts the
// SDK copies into caller buffers.

#include "sdk/kv.h"

#include <QString>

// The text of an SDK result: empty for success, otherwise the SDK's error message, or a text of
// our own when the SDK returned no result at all or a failure without a message.
//
// Ownership: a result is released only when it reports success, and a failed result never. The
// SDK keeps its failures: it may hand out one shared error object again and again, or free a
// failure itself, and releasing such an object would free it twice. Nothing but this function
// releases results, so every caller keeps the rule by passing each result here exactly once.
QString resultText(kv::IResult* result);

// Size of the text buffers handed to the SDK (zero-filled, length variable set to this).
constexpr int SdkTextBufferSize = 255;

// Reads one SDK text: fill(buffer, &length) is called with a zero-filled buffer of
// SdkTextBufferSize bytes and length set to that size; the bytes up to the first zero byte (at
// most the whole buffer) are decoded as UTF-8.
template <typename Fill>
QString readSdkText(Fill&& fill)
{
    char buffer[SdkTextBufferSize] = {};
    int length = SdkTextBufferSize;
    fill(buffer, &length);
    return QString::fromUtf8(buffer, static_cast<int>(qstrnlen(buffer, SdkTextBufferSize)));
}
