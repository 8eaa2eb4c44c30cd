# Build switches and the deployment data that is compiled into the program.
option(NELVO_BUILD_TESTS "Build the test executables" ON)
option(NELVO_BUILD_BENCH "Build the benchmarks" OFF)
option(NELVO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(NELVO_WERROR "Treat warnings as errors" OFF)
option(NELVO_BUILD_FUZZ "Build the libFuzzer targets (clang only)" OFF)
# The Windows host's tests cross-build it with a toolchain of their own, the same in every build
# of the tests: a second build of the tests (CI's sanitizers) leaves them to the first.
option(NELVO_TEST_WINDOWS_HOST "Cross-build the Windows host and test it under Wine" ON)
# The same for the end-to-end suites, which run the program as a user builds it, and for the
# screens shown against the fake backend for looking at by eye, which no test runs.
option(NELVO_TEST_E2E "Build the end-to-end suites' program layout and test it under Xvfb" ON)
option(NELVO_BUILD_DEMOS "Build the screens shown against the fake backend (*_demo, ui_gallery)" ON)

# Deployment data: neutral defaults; a release build sets the real values.
set(NELVO_URL_SCHEME "https" CACHE STRING "Scheme of the compiled-in addresses (http only for loopback test builds)")
set(NELVO_SCANNER_HOST "api.nelvo.example.net" CACHE STRING "Host that serves the backend API and the scanner service")
set(NELVO_SITE_HOST "nelvo.example.net" CACHE STRING "Host of the operating company's web site (without www.)")
set(NELVO_ADMIN_MAILBOX "admin" CACHE STRING "Local part of the operator's administration mailbox at the site host")
set(NELVO_ALERTS_MAILBOX "alerts" CACHE STRING "Local part of the operator's alerts mailbox at the site host")
set(NELVO_COMPANY_NAME "Example Alerting LLC" CACHE STRING "Operating company's name with its legal form")
set(NELVO_COMPANY_FULL_NAME "Example Alerting and Dispatch Services LLC" CACHE STRING "Operating company's full name for the splash line")
set(NELVO_STORE_URL "https://apps.example.net/nelvo-alerts" CACHE STRING "App-store listing of the product")
set(NELVO_SCANNER_KEY "0123456789abcdef0123456789abcdef0123456789abcdef" CACHE STRING "Scanner-service key (48 lowercase hex characters)")
set(NELVO_COMPANY_DIR "Nelvo" CACHE STRING "Company name of the version block; names the per-user data folder")
set(NELVO_PRODUCT_DIR "Nelvo Alerts" CACHE STRING "Product name of the version block; names the per-user data folder")
set(NELVO_HOME_STATE_CODE "NY" CACHE STRING "Two-letter code of the service region's home state")
set(NELVO_HOME_STATE_NAME "New York" CACHE STRING "Full name of the service region's home state")
set(NELVO_TILE_BASE_URL "https://tile.openstreetmap.org" CACHE STRING "Base address of the raster map tile server (tiles at /{z}/{x}/{y}.png)")
set(NELVO_APP_ID "net.example.nelvoalerts" CACHE STRING "The application's reverse-domain identifier, sent with map tile requests")
set(NELVO_VERSION_TEXT "8.9.24+90094" CACHE STRING "The program's version and build (About page and Windows version block)")
include(${CMAKE_CURRENT_LIST_DIR}/NelvoVersion.cmake)
# Checked here so that a malformed setting stops the configure, not the Windows build.
nelvo_version_numeric("${NELVO_VERSION_TEXT}" NELVO_VERSION_NUMERIC)

if(NOT NELVO_SCANNER_KEY MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "NELVO_SCANNER_KEY must be lowercase hexadecimal")
endif()
string(LENGTH "${NELVO_SCANNER_KEY}" _nelvo_key_len)
if(NOT _nelvo_key_len EQUAL 48)
  message(FATAL_ERROR "NELVO_SCANNER_KEY must be 48 characters long")
endif()
