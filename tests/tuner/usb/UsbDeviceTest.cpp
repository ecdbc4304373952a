#include <gtest/gtest.h>
TEST(UsbDevice, Placeholder) {}
