# Meter link: HID layer, hot-plug notifier, record codec, UsbUtil.
