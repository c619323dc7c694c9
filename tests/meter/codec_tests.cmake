# SPDX-License-Identifier: MIT
joulix_add_test(test_record_codec SOURCES meter/test_record_codec.cpp LIBS joulix_protocol)
joulix_add_test(test_download_assembler SOURCES meter/test_download_assembler.cpp LIBS joulix_protocol)
