# Meter link: record codec (pure), HID layer, hot-plug notifier, UsbUtil.
include(meter/codec.cmake)
