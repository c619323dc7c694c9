# Screens: window shell, dialogs, notifications, pages.
add_library(joulix_screens STATIC
  shell/my_app.h shell/my_app.cpp
  pages/home/home_page.h pages/home/home_page.cpp
)
target_link_libraries(joulix_screens PUBLIC joulix_operation Qt6::Widgets)
joulix_target_defaults(joulix_screens)
