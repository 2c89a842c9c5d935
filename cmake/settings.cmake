# Outside addresses are build settings; tests pass their own loopback bases to each client.
set(TAVRO_API_BASE "https://api.tavro.invalid" CACHE STRING "Vendor cloud API base (no trailing slash)")
set(TAVRO_SITE_BASE "https://tavro.invalid" CACHE STRING "Vendor web site base (no trailing slash)")
set(TAVRO_SUPPORT_EMAIL "suporte@tavro.invalid" CACHE STRING "Vendor support e-mail address (the settings page's contact button)")
set(TAVRO_UPDATE_FEED "https://updates.tavro.invalid/updates/latest.json" CACHE STRING "Update feed address")
set(TAVRO_UPDATE_PUBKEY "" CACHE STRING "minisign public key (base64) that signs update packages")
set(TAVRO_HUB_BASE "https://huggingface.co" CACHE STRING "Model hub base (no trailing slash)")
set(TAVRO_TUTOR_REPO "unsloth/gemma-3-4b-it-GGUF" CACHE STRING "Model hub repository (owner/name) of the tutor model's GGUF file")
set(TAVRO_KOKORO_REPO "hexgrad/Kokoro-82M" CACHE STRING
    "Model hub repository (owner/name) of the Kokoro-82M model, for its config.json")
set(TAVRO_KOKORO_ONNX_REPO "onnx-community/Kokoro-82M-v1.0-ONNX" CACHE STRING
    "Model hub repository (owner/name) of the ONNX export of Kokoro-82M v1.0")
set(TAVRO_KOKORO_VOICES_BASE "https://github.com/thewh1teagle/kokoro-onnx" CACHE STRING
    "Code-hosting repository address whose release model-files-v1.0 holds voices-v1.0.bin (no trailing slash)")
set(TAVRO_GEMINI_MODELS_BASE "https://generativelanguage.googleapis.com/v1beta/models" CACHE STRING
    "Gemini API models address (no trailing slash)")
set(TAVRO_WHISPER_REPO "ggerganov/whisper.cpp" CACHE STRING "Model hub repository (owner/name) of the ggml Whisper files")
# The translation-model catalogue: the hub repository that publishes the GGUF files and the
# commit it is pinned to. Left empty, the program lists its built-in catalogue.
set(TAVRO_GGUF_REPO "" CACHE STRING "Model hub repository (owner/name) of the GGUF translation models")
set(TAVRO_GGUF_REVISION "" CACHE STRING "Pinned commit (40 hex digits) of the GGUF repository")

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_config.hpp.in
               ${CMAKE_BINARY_DIR}/generated/tavro/build_config.hpp @ONLY)
