#include "tests/quorvel/core/fathomer/fathomer_test_support.hpp"
