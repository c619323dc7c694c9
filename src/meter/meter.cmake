# SPDX-License-Identifier: MIT
# Meter link: HID layer, hot-plug notifier, UsbUtil (the record codec is in joulix_core).

add_library(joulix_meter STATIC
  meter/hidapi_abi.h
  meter/hid_errors.h
  meter/meter_result.h meter/meter_result.cpp
  meter/hid_layer.h meter/hid_layer.cpp
  meter/async_limit.h
  meter/hotplug_filter.h meter/hotplug_filter.cpp
  meter/hotplug_notifier.h meter/hotplug_notifier.cpp
  meter/hotplug_backends.cpp
  meter/hotplug_rescan.cpp
  meter/usb_util.h meter/usb_util.cpp
  meter/usb_util_protocol.cpp
  meter/usb_util_download.cpp
)
if(WIN32)
  target_sources(joulix_meter PRIVATE meter/hotplug_windows.cpp)
elseif(UNIX AND NOT APPLE)
  target_sources(joulix_meter PRIVATE meter/hotplug_udev.cpp)
  target_link_libraries(joulix_meter PRIVATE PkgConfig::UDEV)
endif()
target_link_libraries(joulix_meter PUBLIC joulix_base Qt6::Core QCoro6::Core)
joulix_target_defaults(joulix_meter)
