#pragma once
// Texts of the Home tab services that name the operating system or its facilities, in one
// place so they are easy to review against the Windows wording they stand in for.
namespace tavro::commands::texts {

// The system analysis.
inline constexpr const char* kChip = "PC Linux";
inline constexpr const char* kOsVersion = "Linux";
inline constexpr const char* kTitleConstrained = "Linux — Cloud recomendado";
inline constexpr const char* kTitleGood = "Linux pronto — a transcrição roda no seu PC";
// Followed by the memory in GB.
inline constexpr const char* kMessageConstrainedTail =
    " GB de RAM: a transcrição roda aqui em CPU, e com essa memória os modelos de áudio pequenos "
    "(Tiny, Base) são os que vão bem. A tradução vai pro provedor ativo na aba Tradução: a nuvem "
    "Tavro, a menos que outro tenha sido escolhido.";
// Recognition runs here; translation goes to the provider in force (the Translation tab's
// active row).
inline constexpr const char* kMessageGoodTail =
    " GB de RAM. A transcrição roda aqui no seu PC (em CPU por enquanto — modelos grandes ficam "
    "mais lentos). A tradução vai pro provedor ativo na aba Tradução: a nuvem Tavro, a menos que "
    "outro tenha sido escolhido.";

// The checklist's audio item: the system output is read from the sound server's monitor,
// and the microphone is chosen in the desktop's sound settings.
inline constexpr const char* kAudioSub =
    "Pra ouvir o som do sistema, o Linux não pede nada: o Tavro usa o monitor da saída do "
    "PulseAudio/PipeWire, sem permissão e sem driver. Só se você escolher MICROFONE como fonte é "
    "que vale conferir a entrada certa, em Configurações → Som.";
// Without a sound settings program: where the microphone is chosen then.
inline constexpr const char* kAudioSubNoSettings =
    "Pra ouvir o som do sistema, o Linux não pede nada: o Tavro usa o monitor da saída do "
    "PulseAudio/PipeWire, sem permissão e sem driver. Só se você escolher MICROFONE como fonte é "
    "que vale conferir a entrada certa: o Tavro usa a entrada padrão do sistema, que se escolhe no "
    "controle de volume do painel, com `pactl set-default-source`, ou instalando o pavucontrol.";
inline constexpr const char* kAudioActionLabel = "Abrir Configurações";
inline constexpr const char* kAudioAction = "open-url:settings:sound";

// The address scheme that stands for a page of the desktop's settings.
inline constexpr const char* kSettingsScheme = "settings:";

}  // namespace tavro::commands::texts
