# Outside addresses are build settings; tests pass their own loopback bases to each client.
set(TAVRO_API_BASE "https://api.tavro.invalid" CACHE STRING "Vendor cloud API base (no trailing slash)")
set(TAVRO_SITE_BASE "https://tavro.invalid" CACHE STRING "Vendor web site base (no trailing slash)")
set(TAVRO_SUPPORT_EMAIL "suporte@tavro.invalid" CACHE STRING "Vendor support e-mail address (the settings page's contact button)")
set(TAVRO_UPDATE_FEED "https://updates.tavro.invalid/updates/latest.json" CACHE STRING "Update feed address")
set(TAVRO_UPDATE_PUBKEY "" CACHE STRING "minisign public key (base64) that signs update packages")
set(TAVRO_HUB_BASE "https://huggingface.co" CACHE STRING "Model hub base (no trailing slash)")
set(TAVRO_TUTOR_REPO "unsloth/gemma-3-4b-it-GGUF" CACHE STRING "Model hub repository (owner/name) of the tutor model's GGUF file")
set(TAVRO_WHISPER_REPO "ggerganov/whisper.cpp" CACHE STRING "Model hub repository (owner/name) of the ggml Whisper files")
# The translation-model catalogue: the hub repository that publishes the GGUF files and the
# commit it is pinned to. Left empty, the program lists its built-in catalogue.
set(TAVRO_GGUF_REPO "" CACHE STRING "Model hub repository (owner/name) of the GGUF translation models")
set(TAVRO_GGUF_REVISION "" CACHE STRING "Pinned commit (40 hex digits) of the GGUF repository")

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_config.hpp.in
               ${CMAKE_BINARY_DIR}/generated/tavro/build_config.hpp @ONLY)
