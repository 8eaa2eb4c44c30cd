#pragma once

#include <QString>
#include <QTest>
#include <nlohmann/json.hpp>

// Compares two JSON values, printing both when they differ.
#define QCOMPARE_JSON(actual, expected)                                                            \
    do {                                                                                           \
        const nlohmann::ordered_json a_ = (actual);                                                \
        const nlohmann::ordered_json e_ = (expected);                                              \
        QVERIFY2(a_ == e_, qPrintable(QString::fromStdString(a_.dump() + " != " + e_.dump())));    \
    } while (false)
