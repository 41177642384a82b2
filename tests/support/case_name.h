// Names parameterised test cases after their table rows.
#pragma once

#include <gtest/gtest.h>

#include <string>

template <typename Row>
std::string case_name(const testing::TestParamInfo<Row>& info)
{
    return info.param.name;
}
