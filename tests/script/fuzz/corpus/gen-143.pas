type
  TArr = array[1..4] of Integer;
  TDyn = array of string;
  TRec = record N: Integer; S: string; end;
  TSet = set of 0..31;
var
  G0: TSet;
  G1: Variant = 0;
  G2: Integer;
  G3: Variant = 'v';
  G4: Integer;
  G5: Boolean;
  G6: TDyn;
  G7: string;
function R0(var P8: Char): Int64;
var
  L10: Variant;
  L11: TArr;
  L12: TArr;
  L13: Variant;
  I15: Integer;
begin
  L10 := 2;
  L13 := 'w';
  try
    Print(L10);
  except
    on E14: EZeroDivide do
      Print(((E14.ClassName + ': ') + E14.Message));
  end;
  begin
    for I15 := (-2) to (-2) do
      L13 := #255;
    begin
      Exit(Result);
      Dec(Result, 100);
    end;
  end;
  Exit(Result);
end;
function R1(P16: Integer; var P17: Int64; var P18: string): Integer;
var
  L20: Integer;
  function N2(const P21: Integer; const P22: Int64): Double;
  var
    L24: Integer;
    L25: TDyn;
    L26: Char;
  begin
    try
      Print('''');
    except
      on E27: Exception do
        Print(((E27.ClassName + ': ') + E27.Message));
    end;
    Inc(L20);
    N2 := (Result * (2.50 / P17));
  end;
begin
  if (P16 <= 0) then
    Exit(5);
  G7 := G7 + IntToStr((2 div G2)) + (#8364 + P18) + Copy((#8364 + ''), Result, High(G6)) + IntToStr((G4 div (G2 * G2)));
end;
begin
  try
    Print(G3);
    begin
      SetLength(G6, 5);
      G1 := (G1 + G1);
      if ((G2 and 31) in G0) then
        Print(((G1 - G1) and G4));
    end;
    Dec(G2);
    if True then
      G2 := G2
    else
      G2 := (255 div Pos(G7, #55357#56832'x'));
  except
    on E: Exception do
      Print('uncaught ' + E.ClassName + ': ' + E.Message);
  end;
end.
