# Deployment values: compiled into one small configuration unit. The defaults are
# placeholders; a real build sets them on the cmake command line (-DPARLAVO_API_BASE_URL=...).
set(PARLAVO_API_BASE_URL "https://api.parlavo.example" CACHE STRING "Built-in API base URL")
set(PARLAVO_AUTH_BASE_URL "https://auth.parlavo.example" CACHE STRING "Hosted authentication base URL")
set(PARLAVO_AUTH_ANON_KEY "anon-key.example" CACHE STRING "Hosted authentication anonymous key")
set(PARLAVO_ANALYTICS_HOST "https://analytics.parlavo.example" CACHE STRING "Analytics capture host")
set(PARLAVO_ANALYTICS_KEY "phc_example" CACHE STRING "Analytics project key")
set(PARLAVO_SPEECH_SERVICE_URL "wss://speech.parlavo.example/transcribe-websocket" CACHE STRING "Real-time speech service URL")
set(PARLAVO_UPDATE_MANIFEST_URL "https://releases.parlavo.example/updates/latest.json" CACHE STRING "Update manifest URL")
set(PARLAVO_UPDATE_PUBLIC_KEY "" CACHE STRING "Update signature public key (minisign)")
# Hosts the pages' content security policy names besides those of the URLs above (host
# names, with a port where one is needed; the policy adds the schemes). A domain stands for
# every subdomain of it.
set(PARLAVO_WEB_FONT_STYLE_HOST "fonts.parlavo.example" CACHE STRING "Web font style sheet host")
set(PARLAVO_WEB_FONT_FILE_HOST "fontfiles.parlavo.example" CACHE STRING "Web font file host")
set(PARLAVO_SPEECH_REST_HOST "speech-api.parlavo.example" CACHE STRING "Speech service REST host")
set(PARLAVO_GROQ_API_HOST "groq.parlavo.example" CACHE STRING "Groq API host")
set(PARLAVO_FIRST_DOMAIN "parlavo.example" CACHE STRING "The maker's first domain")
set(PARLAVO_SECOND_DOMAIN "parlavo-app.example" CACHE STRING "The maker's second domain")
set(PARLAVO_SUPPORT_EMAIL "support@parlavo.example" CACHE STRING "Support address the interface offers for mail")
set(PARLAVO_AUTH_DOMAIN "parlavo.example" CACHE STRING "Domain of the hosted authentication service")

# The host (and port) of a URL: "wss://speech.example:8443/x" gives "speech.example:8443".
function(parlavo_url_authority out url)
  if(NOT url MATCHES "^[A-Za-z][A-Za-z0-9+.-]*://([^/?#]+)")
    message(FATAL_ERROR "Deployment value \"${url}\" is not a URL with a host")
  endif()
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# The loopback deployment of the end-to-end program (parlavo-e2e): every outside service on
# this machine, on fixed ports that the test harness serves. One value, the first port, places
# them all (the API, the hosted sign-in service, analytics, speech, the update manifest, in
# that order), so that the program and the harness cannot disagree; a machine where the ports
# are taken moves them with -DPARLAVO_LOOPBACK_FIRST_PORT=... . Below the kernel's ephemeral
# range, so that no outgoing connection of another program holds one by chance.
set(PARLAVO_LOOPBACK_FIRST_PORT 28741 CACHE STRING "First of the five fixed ports of the loopback deployment")
