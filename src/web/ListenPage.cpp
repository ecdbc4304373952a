#include "web/ListenPage.h"

#include "web/Routes.h"

namespace korvanet {
namespace {

const QString Style = QStringLiteral(
    "body{margin:0;padding:12px;font-family:sans-serif;background:#f4f4f4;color:#222}"
    "h1{font-size:1.2em;margin:0 0 8px}"
    "#station{background:#fff;border-radius:8px;padding:12px;margin-bottom:12px}"
    "#station .key{font-size:1.6em;font-weight:bold}"
    "#play{width:100%;min-height:56px;font-size:1.2em;border:0;border-radius:8px;background:#1565c0;color:#fff}"
    ".band{display:grid;grid-template-columns:repeat(4,1fr);gap:8px;margin:12px 0}"
    ".band button{min-height:56px;font-size:1em;border:1px solid #999;border-radius:8px;background:#fff}"
    ".band button.on{background:#ffe082;border-color:#f57f17}"
    ".band button small{display:block;font-size:.75em;color:#555;overflow:hidden;white-space:nowrap;"
    "text-overflow:ellipsis}"
    "#state{font-size:.9em;color:#444}"
    "#why{margin:8px 0;font-weight:bold;color:#b71c1c}#why:empty{display:none}"
    "@media(min-width:700px){body{max-width:760px;margin:0 auto}.band{grid-template-columns:repeat(8,1fr)}}");

QString script()
{
    return QStringLiteral(
        "var a=document.getElementById('audio'),p=document.getElementById('play'),w=document.getElementById('why');"
        "function play(){w.textContent='';a.src='") + StreamName::Listen + QStringLiteral("?'+Date.now();a.play().catch(function(){});"
        "p.textContent='\u505c\u6b62';}"
        "function stop(){a.pause();a.removeAttribute('src');a.load();p.textContent='\u518d\u751f';}"
        "p.onclick=function(){if(a.paused)play();else stop();};"
        // A refused stream leaves the player silent: the page's state says why.
        "a.onerror=function(){if(!a.getAttribute('src'))return;stop();refresh();};"
        // fetch refuses a URL with credentials in it, and a relative one takes them over from a
        // page opened as http://user:pass@host/: ask the origin itself.
        "function here(f){return location.origin+location.pathname.replace(/[^\\/]*$/,'')+f;}"
        "function show(r){return r.arrayBuffer().then(function(b){"
        "var d=new DOMParser().parseFromString(new TextDecoder('shift_jis').decode(b),'text/html');"
        "['station','bands','state','why'].forEach(function(id){var n=d.getElementById(id);"
        "if(n)document.getElementById(id).innerHTML=n.innerHTML;});});}"
        // Loading the page only reads; a button posts its preset, which tunes and nothing more.
        "function refresh(){fetch(here('") + PageName::Listen + QStringLiteral("'),{cache:'no-store'}).then(show);}"
        "document.getElementById('bands').onclick=function(e){var b=e.target.closest('button');if(!b)return;"
        "fetch(here('") + PageName::Listen + QStringLiteral("'),{method:'POST',cache:'no-store',"
        "headers:{'Content-Type':'application/x-www-form-urlencoded'},body:b.dataset.p+'='+b.dataset.k}).then(show);};"
        "setInterval(refresh,10000);");
}

QString presetButton(int index, const ListenPageState &state)
{
    const QString key = presetKey(index);
    const QString name = state.stationNames[size_t(index)].toHtmlEscaped();
    return QStringLiteral("<button type='button' data-p='%1' data-k='%2'%3>%2<small>%4</small></button>")
        .arg(presetParameter(index), key, key == state.currentKey ? QStringLiteral(" class='on'") : QString(),
             name.isEmpty() ? QStringLiteral("&nbsp;") : name);
}

} // namespace

bool NamesListenPage(const QString &path)
{
    const QString file = path.left(path.indexOf(QLatin1Char('?')));
    return file.mid(file.lastIndexOf(QLatin1Char('/')) + 1).compare(PageName::Listen, Qt::CaseInsensitive) == 0;
}

QString FrequencyText(Band band, const QString &frequency)
{
    return frequency + (band == Band::AM ? QStringLiteral(" kHz") : QStringLiteral(" MHz"));
}

QString ListenPageText(const ListenPageState &state)
{
    const auto current = presetByKey(state.currentKey);
    QString station;
    if (current) {
        const QString name = state.stationNames[size_t(current->index)].toHtmlEscaped();
        station = QStringLiteral("<div class='key'>%1</div><div>%2</div><div>%3</div>")
                      .arg(state.currentKey,
                           FrequencyText(current->band, state.frequencies[size_t(current->index)].toHtmlEscaped()),
                           name);
    }
    QString bands;
    for (int first : {0, 8}) {
        bands += QStringLiteral("<div class='band'>");
        for (int i = first; i < first + 8; ++i)
            bands += presetButton(i, state);
        bands += QStringLiteral("</div>");
    }
    const QString status = QStringLiteral("エンコーダ: %1　接続数: %2")
                               .arg(state.onAir ? QStringLiteral("放送中") : QStringLiteral("待機中"))
                               .arg(state.listeners)
                           + (state.relay.isEmpty() ? QString() : QStringLiteral("　中継: ") + state.relay.toHtmlEscaped());
    return QStringLiteral("<!DOCTYPE html>\r\n<html lang='ja'><head><meta charset='Shift_JIS'>"
                          "<meta name='viewport' content='width=device-width,initial-scale=1'>"
                          "<title>ラジオを聴く</title><style>%1</style></head><body>"
                          "<h1>ラジオを聴く</h1><div id='station'>%2</div>"
                          "<button type='button' id='play'>再生</button><div id='why'>%5</div>"
                          "<audio id='audio' preload='none'></audio>"
                          "<div id='bands'>%3</div><div id='state'>%4</div>"
                          "<script>%6</script></body></html>\r\n")
        .arg(Style, station, bands, status, state.refusal.toHtmlEscaped(), script());
}

} // namespace korvanet
