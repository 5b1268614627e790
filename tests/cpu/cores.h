// The decoder cores every guest-program test runs on, as one parameter list:
// a suite derives from HarnessCores (or HarnessCoresWith<P> when it has a
// parameter of its own) and is instantiated once with
// HARNESS_ON_EVERY_CORE(Suite) (or HARNESS_ON_EVERY_CORE_WITH(Suite, values,
// name of a value)). HARNESS_Setup then installs the test's core.
#pragma once
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>

#include "harness.h"

struct HarnessCore {
    const char* name;
    CPU_Decoder core;
};

inline const HarnessCore HARNESS_CoreList[] = {{"Normal", CPU_NormalCore}, {"Full", CPU_FullCore}};

// Test names and failure messages show the core by its name.
inline void PrintTo(const HarnessCore& core, std::ostream* os) { *os << core.name; }

class HarnessCores : public ::testing::TestWithParam<HarnessCore> {
protected:
    void SetUp() override { HARNESS_Core = GetParam().core; }
    void TearDown() override { HARNESS_Core = CPU_NormalCore; }
};

template <typename P> class HarnessCoresWith : public ::testing::TestWithParam<std::tuple<HarnessCore, P>> {
protected:
    void SetUp() override { HARNESS_Core = std::get<0>(this->GetParam()).core; }
    void TearDown() override { HARNESS_Core = CPU_NormalCore; }
    const P& Param() const { return std::get<1>(this->GetParam()); }
};

#define HARNESS_ON_EVERY_CORE(suite)                                                   \
    INSTANTIATE_TEST_SUITE_P(Cores, suite, ::testing::ValuesIn(HARNESS_CoreList),      \
                             [](const ::testing::TestParamInfo<HarnessCore>& info) {   \
                                 return std::string(info.param.name);                  \
                             })

#define HARNESS_ON_EVERY_CORE_WITH(suite, values, name_of)                                            \
    INSTANTIATE_TEST_SUITE_P(                                                                         \
        Cores, suite, ::testing::Combine(::testing::ValuesIn(HARNESS_CoreList), values),              \
        [](const auto& info) {                                                                        \
            return std::string(std::get<0>(info.param).name) + "_" + name_of(std::get<1>(info.param)); \
        })
