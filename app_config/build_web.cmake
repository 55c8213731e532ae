# Runs the web build (web/ -> dist/). Run as:
#   cmake -DWEB_DIR=<web> -DFONT_STYLE_HOST=<host> -DFONT_FILE_HOST=<host> -DSUPPORT_EMAIL=<address> -P build_web.cmake
if(NOT IS_DIRECTORY ${WEB_DIR}/node_modules)
  message(FATAL_ERROR "The web build's packages are missing (${WEB_DIR}/node_modules): run scripts/setup, "
                      "which installs them with npm ci")
endif()
find_program(NPM npm)
if(NOT NPM)
  message(FATAL_ERROR "npm is missing: run scripts/setup")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env VITE_FONT_STYLE_HOST=${FONT_STYLE_HOST}
                        VITE_FONT_FILE_HOST=${FONT_FILE_HOST}
                        VITE_SUPPORT_EMAIL=${SUPPORT_EMAIL} ${NPM} run build --silent -- --logLevel warn
                WORKING_DIRECTORY ${WEB_DIR} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "The web build failed (npm run build in ${WEB_DIR})")
endif()
