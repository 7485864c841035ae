// Precompiled for every test: the program's common header and what nearly every test includes
// besides; QtTest alone pulls in the whole of QtCore and costs seconds a file otherwise.
#pragma once
#include "pch.h"
#ifdef __cplusplus
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>
#endif
