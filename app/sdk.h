#pragma once
// Small helpers for talking to the camera SDK: judging result objects and reading the texts the
// SDK copies into caller buffers.

#include "kv.h"

#include <QString>

// The text of an SDK result: empty for success, otherwise the SDK's error message. The result
// object is released on both paths; a null result counts as a failure.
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
