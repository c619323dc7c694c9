# The record codec: pure functions from bytes to records.
add_library(joulix_codec STATIC
  meter/record_codec.h meter/record_codec.cpp
)
target_link_libraries(joulix_codec PUBLIC joulix_model)
joulix_target_defaults(joulix_codec)
