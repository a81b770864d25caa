// Names value-parameterised tests after the `name` member of their row.
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace kestrine::test {

struct RowName {
    template <typename Row> std::string operator()(const testing::TestParamInfo<Row>& row) const {
        return std::string(row.param.name);
    }
};

} // namespace kestrine::test
