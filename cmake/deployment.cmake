# Deployment values: compiled into one small configuration unit. The defaults are
# placeholders; a real build sets them on the cmake command line (-DPARLAVO_API_BASE_URL=...).
set(PARLAVO_API_BASE_URL "https://api.parlavo.example" CACHE STRING "Built-in API base URL")
set(PARLAVO_AUTH_BASE_URL "https://auth.parlavo.example" CACHE STRING "Hosted authentication base URL")
set(PARLAVO_AUTH_ANON_KEY "anon-key.example" CACHE STRING "Hosted authentication anonymous key")
set(PARLAVO_ANALYTICS_HOST "https://analytics.parlavo.example" CACHE STRING "Analytics capture host")
set(PARLAVO_ANALYTICS_KEY "phc_example" CACHE STRING "Analytics project key")
set(PARLAVO_SPEECH_SERVICE_URL "wss://speech.parlavo.example/transcribe-websocket" CACHE STRING "Real-time speech service URL")
set(PARLAVO_UPDATE_MANIFEST_URL "https://releases.parlavo.example/latest.json" CACHE STRING "Update manifest URL")
set(PARLAVO_UPDATE_PUBLIC_KEY "" CACHE STRING "Update signature public key (minisign)")
set(PARLAVO_WEB_FONT_HOSTS "https://fonts.parlavo.example" CACHE STRING "Web font hosts allowed by the content security policy")
