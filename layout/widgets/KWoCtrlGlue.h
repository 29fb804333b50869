#pragma once
#include <QSizeGrip>
#include <QWidget>
#include <list>

// The size grip: a QSizeGrip cut to the staircase triangle, kept in the
// dialog's lower right corner below every other control.
class KWTGrip {
 public:
  KWTGrip();
  ~KWTGrip();
  void CreateGrip(QWidget* dialog);
  void Reposition();

  int m_cx;
  int m_cy;
  QSizeGrip* m_wndBar = nullptr;
  QWidget* m_pDlg = nullptr;
};

// Keeps registered controls attached to the dialog's right and bottom edges.
class KWoCtrlGlue {
 public:
  explicit KWoCtrlGlue(QWidget* dialog);
  ~KWoCtrlGlue();
  KWoCtrlGlue(const KWoCtrlGlue&) = delete;
  KWoCtrlGlue& operator=(const KWoCtrlGlue&) = delete;

  void AddGrow(QWidget* control);
  void AddRight(QWidget* control);
  void AddGrip();
  void OnSize();
  KWTGrip* Grip() const;

  class KoGlue {
   public:
    class KoGlItem {
     public:
      explicit KoGlItem(QWidget* w) : m_pWnd(w) {}
      virtual ~KoGlItem() = default;
      virtual void Apply(int cx, int cy) = 0;
      QWidget* m_pWnd;
    };
    class KoGlRight : public KoGlItem {
     public:
      using KoGlItem::KoGlItem;
      void Apply(int cx, int cy) override;
      int m_nRight = 0;
      int m_nLeft = 0;
    };
    class KoGlGrow : public KoGlItem {
     public:
      using KoGlItem::KoGlItem;
      void Apply(int cx, int cy) override;
      int m_nRight = 0;
      int m_nBottom = 0;
    };

    explicit KoGlue(QWidget* dlg) : m_pDlg(dlg) {}
    ~KoGlue();
    QWidget* m_pDlg;
    KWTGrip* m_pGrip = nullptr;
    std::list<KoGlItem*> m_rules;
  };

 private:
  KoGlue* m_pGlue;
};
