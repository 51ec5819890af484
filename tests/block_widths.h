// The main of the reader's and the writer's tests: every test runs once for
// each block width of their scans that the processor has, 16 bytes (SSE2)
// and 32 (AVX2), so that both loops go through every case.
#pragma once

#include "block_width.h"

#include <QCoreApplication>
#include <QTest>
#include <algorithm>
#include <initializer_list>

template <typename TestObject> int runPerBlockWidth(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestObject test;
    int failed = 0;
    for (const BlockWidth width : {BlockWidth::Sse2, BlockWidth::Avx2}) {
        const char *const name = width == BlockWidth::Avx2 ? "AVX2" : "SSE2";
        if (width == BlockWidth::Avx2 && !avx2Usable()) {
            qInfo("The processor has no AVX2: its 32-byte blocks are not tested here.");
            continue;
        }
        setBlockWidth(width);
        qInfo("Blocks of the reader's and the writer's scans: %s", name);
        // The larger count: each run's is already capped at what an exit
        // status holds.
        failed = std::max(failed, QTest::qExec(&test, argc, argv));
    }
    return failed;
}

#define PELTRO_TEST_MAIN_PER_BLOCK_WIDTH(TestObject)                                               \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return runPerBlockWidth<TestObject>(argc, argv);                                           \
    }
