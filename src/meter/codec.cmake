# The record codec: pure functions from bytes to records.
add_library(joulix_codec STATIC
  meter/meter_protocol.h
  meter/record_codec.h meter/record_codec.cpp
  meter/download_assembler.h meter/download_assembler.cpp
)
target_link_libraries(joulix_codec PUBLIC joulix_model)
joulix_target_defaults(joulix_codec)
