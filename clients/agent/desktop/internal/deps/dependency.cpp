#include "clients/agent/desktop/internal/deps/dependency.h"

namespace desktop::deps {
namespace {

// Web addresses and package identifiers. The officecli addresses are
// placeholders for the vendor's published ones; its scripts have no pinned
// digest yet, so they run only with a digest from the settings.
constexpr char kNodeDownload[] = "https://nodejs.org/zh-cn/download";
constexpr char kPythonDownload[] = "https://www.python.org/downloads/";
constexpr char kOfficeCliSite[] = "https://github.com/officecli/officecli";
constexpr char kOfficeCliShScript[] =
    "https://github.com/officecli/officecli/releases/latest/download/install.sh";
constexpr char kOfficeCliPs1Script[] =
    "https://github.com/officecli/officecli/releases/latest/download/install.ps1";
constexpr char kOfficeCliShSha256[] = "";
constexpr char kOfficeCliPs1Sha256[] = "";
constexpr char kPdfcpuReleases[] = "https://github.com/pdfcpu/pdfcpu/releases";
// Source installs name an exact version: "@latest" would build whatever the
// repository holds on the day.
constexpr char kPdfcpuModule[] = "github.com/pdfcpu/pdfcpu/cmd/pdfcpu@v0.9.1";
constexpr char kTypstReleases[] = "https://github.com/typst/typst/releases";
constexpr char kRipgrepReleases[] = "https://github.com/BurntSushi/ripgrep/releases";
constexpr char kFdReleases[] = "https://github.com/sharkdp/fd/releases";

InstallMethod Winget(std::string package) {
  return {"windows",
          "winget",
          {"winget", "install", "--id", std::move(package), "-e", "--source", "winget",
           "--accept-source-agreements", "--accept-package-agreements", "--disable-interactivity"},
          std::nullopt};
}

InstallMethod Brew(std::string os, std::string formula) {
  return {std::move(os), "brew", {"brew", "install", std::move(formula)}, std::nullopt};
}

std::vector<InstallMethod> WingetAndBrew(std::string package, const std::string& formula) {
  return {Winget(std::move(package)), Brew("darwin", formula), Brew("linux", formula)};
}

InstallMethod GoInstall(std::string os) {
  return {std::move(os), "go install", {"go", "install", kPdfcpuModule}, std::nullopt};
}

InstallMethod ShellScript(std::string os) {
  return {std::move(os),
          "官方脚本",
          {"bash"},
          ScriptSource{kOfficeCliShScript, kOfficeCliShSha256, "install.sh"}};
}

std::vector<Dependency> Build() {
  const std::string fallback = "（默认已内置兜底实现）";
  return {
      {
          .id = "node",
          .name = "Node.js",
          .description = "JavaScript 运行时；anydoc 的 npm 全局安装需要它（Node 20+）。",
          .bins = {"node"},
          .version_args = {"--version"},
          .methods = WingetAndBrew("OpenJS.NodeJS.LTS", "node"),
          .hint = std::string(kNodeDownload) + " 下载 LTS 安装包",
      },
      {
          .id = "anydoc",
          .name = "anydoc",
          .description = "文档转 Markdown（docx/pptx/xlsx/pdf/odt/rtf/epub/csv → GFM），anydoc "
                         "skill 与知识库导入的读取前置。",
          .bins = {"anydoc"},
          .version_args = {"--version"},
          .methods = {{"", "npm 全局安装", {"npm", "install", "-g", "@firecrawl/anydoc"}, {}}},
          .hint = "需要 npm（随 Node.js 提供）：npm install -g @firecrawl/anydoc",
          .requires_id = "node",
      },
      {
          .id = "python",
          .name = "Python 3",
          .description =
              "脚本类 skill 的运行时（pastpaper-figures 试卷取图、图表脚本等）；脚本自己的 "
              "pip 包按需另装。",
          .bins = {"python", "python3"},
          .check_args = {"-c", "import sys; print(sys.version.split()[0])"},
          .methods = WingetAndBrew("Python.Python.3.13", "python"),
          .hint = std::string(kPythonDownload) +
                  " ；装好后补脚本依赖：python -m pip install pymupdf opencv-python numpy",
      },
      {
          .id = "officecli",
          .name = "officecli",
          .description = "创建/分析/修改 Office 文档（.docx/.xlsx/.pptx）的 AI 友好 CLI，officecli "
                         "skill 的执行器。",
          .bins = {"officecli"},
          .version_args = {"--version"},
          .methods =
              {
                  {"windows",
                   "官方 PowerShell 脚本",
                   {"powershell", "-NoProfile", "-ExecutionPolicy", "Bypass", "-File"},
                   ScriptSource{kOfficeCliPs1Script, kOfficeCliPs1Sha256, "install.ps1"}},
                  ShellScript("darwin"),
                  ShellScript("linux"),
              },
          .hint = std::string("官方安装说明：") + kOfficeCliSite + "（Windows: irm " +
                  kOfficeCliPs1Script + " | iex）",
      },
      {
          .id = "pdfcpu",
          .name = "pdfcpu",
          .description = "PDF 结构操作（合并/拆分/旋转/水印/加密/提取），pdfcpu skill 的执行器。",
          .bins = {"pdfcpu"},
          .version_args = {"version"},
          .methods = {Winget("pdfcpu.pdfcpu"), GoInstall("darwin"), GoInstall("linux")},
          .hint = std::string("预编译包：") + kPdfcpuReleases + "（或 go install " + kPdfcpuModule +
                  "）",
      },
      {
          .id = "typst",
          .name = "typst",
          .description = "现代排版系统（.typ → PDF），exam-authoring 等排版类 skill 的编译器。",
          .bins = {"typst"},
          .version_args = {"--version"},
          .methods = WingetAndBrew("Typst.Typst", "typst"),
          .hint = std::string("预编译包：") + kTypstReleases,
      },
      {
          .id = "ripgrep",
          .name = "ripgrep (rg)",
          .description = "极速文本搜索；Agent 的 grep 工具检测到 rg 时走快速路径" + fallback + "。",
          .bins = {"rg"},
          .version_args = {"--version"},
          .methods = WingetAndBrew("BurntSushi.ripgrep.MSVC", "ripgrep"),
          .hint = std::string("Linux 也可：sudo apt install ripgrep；预编译包 ") + kRipgrepReleases,
      },
      {
          .id = "fd",
          .name = "fd",
          .description = "极速文件查找；Agent 的 glob 工具检测到 fd 时走快速路径" + fallback + "。",
          .bins = {"fd"},
          .version_args = {"--version"},
          .methods = WingetAndBrew("sharkdp.fd", "fd"),
          .hint = std::string("Linux 也可：sudo apt install fd-find；预编译包 ") + kFdReleases,
      },
  };
}

}  // namespace

const std::vector<Dependency>& Dependencies() {
  static const std::vector<Dependency> table = Build();
  return table;
}

const Dependency* FindDependency(const std::vector<Dependency>& table, std::string_view id) {
  for (const Dependency& d : table) {
    if (d.id == id) return &d;
  }
  return nullptr;
}

std::string CurrentOs() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#else
  return "linux";
#endif
}

}  // namespace desktop::deps
