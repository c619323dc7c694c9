# SPDX-License-Identifier: MIT
# Meter link tests. Those that talk to a meter load the simulated one.

joulix_add_test(test_hid_layer SOURCES meter/test_hid_layer.cpp LIBS joulix_meter ENV ${JOULIX_SIM_ENV})
add_dependencies(test_hid_layer joulix_sim)
joulix_add_test(test_hotplug SOURCES meter/test_hotplug.cpp LIBS joulix_meter ENV ${JOULIX_SIM_ENV})
add_dependencies(test_hotplug joulix_sim)
joulix_add_test(test_usb_connection SOURCES meter/test_usb_connection.cpp meter/meter_fixture.h
  LIBS joulix_meter ENV ${JOULIX_SIM_ENV})
add_dependencies(test_usb_connection joulix_sim)
joulix_add_test(test_usb_protocol SOURCES meter/test_usb_protocol.cpp meter/meter_fixture.h
  LIBS joulix_meter ENV ${JOULIX_SIM_ENV})
add_dependencies(test_usb_protocol joulix_sim)
# A full meter's download takes about two minutes at the meter's pace.
joulix_add_test(test_usb_download SOURCES meter/test_usb_download.cpp meter/meter_fixture.h
  LIBS joulix_meter ENV ${JOULIX_SIM_ENV} TIMEOUT 600)
add_dependencies(test_usb_download joulix_sim)
if(WIN32)
  set(JOULIX_MISSING_LIBRARY C:/nonexistent/hidapi-missing.dll)
else()
  set(JOULIX_MISSING_LIBRARY /nonexistent/libhidapi-missing.so)
endif()
joulix_add_test(test_meter_no_library SOURCES meter/test_meter_no_library.cpp LIBS joulix_meter
  ENV JOULIX_HIDAPI_LIBRARY=${JOULIX_MISSING_LIBRARY})
# The log lines' and status texts' wording, once: against the simulated meter,
# and without any HID library for a failed scan.
joulix_add_test(test_usb_diagnostics SOURCES meter/test_usb_diagnostics.cpp meter/meter_fixture.h
  LIBS joulix_meter ENV ${JOULIX_SIM_ENV})
target_compile_definitions(test_usb_diagnostics PRIVATE JOULIX_WITH_SIMULATED_METER)
add_dependencies(test_usb_diagnostics joulix_sim)
joulix_add_test(test_usb_diagnostics_no_library SOURCES meter/test_usb_diagnostics.cpp LIBS joulix_meter
  ENV JOULIX_HIDAPI_LIBRARY=${JOULIX_MISSING_LIBRARY})
