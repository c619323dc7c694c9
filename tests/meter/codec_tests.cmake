joulix_add_test(test_record_codec SOURCES meter/test_record_codec.cpp LIBS joulix_core)
