# The product pictures, the links of the main window and the picture
# rotation. Every address lies under one web site, so pointing a build at
# another site changes one value.
set(PURGOMAT_WEBSITE "https://purgomat.example" CACHE STRING
  "The maker's web site; the product pages, the social-network page and the home page lie under it")
# The value ends up in a C++ string literal and in the links the user opens.
if(NOT PURGOMAT_WEBSITE MATCHES "^https?://[A-Za-z0-9.-]+(:[0-9]+)?(/[A-Za-z0-9._~%/-]*)?$")
  message(FATAL_ERROR "PURGOMAT_WEBSITE must be an http:// or https:// address of a host, "
    "optionally with a port and a plain path (no query), not \"${PURGOMAT_WEBSITE}\"")
endif()
string(REGEX REPLACE "/+$" "" purgomat_site "${PURGOMAT_WEBSITE}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/PromotionsConfig.h.in
  ${CMAKE_CURRENT_BINARY_DIR}/generated/shell/PromotionsConfig.h @ONLY)

target_sources(purgomat_shell PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Promotions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Promotions.h
  ${CMAKE_CURRENT_BINARY_DIR}/generated/shell/PromotionsConfig.h)
# Public, so the tests can compare the addresses with the configured site.
target_include_directories(purgomat_shell PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/generated)
target_link_libraries(purgomat_shell PUBLIC purgomat_resources purgomat_widgets)
