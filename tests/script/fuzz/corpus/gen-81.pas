type
  TArr = array[1..4] of Integer;
  TDyn = array of string;
  TRec = record N: Integer; S: string; end;
  TSet = set of 0..31;
var
  G0: Int64;
  G1: TSet;
  G2: Char;
  G3: Variant = 'v';
  G4: Char;
  G5: Integer;
  G6: Integer;
  G7: Integer;
  G8: Boolean;
  G9: string;
  C10: Integer;
  I11: Integer;
  C12: Integer;
  I15: Integer;
  C16: Integer;
begin
  try
    Print(Int64(0));
    try
      if ((Chr(100) <> G4) or (G7 <> Ord(G2))) then
        begin
          Inc(G4);
          begin
            C10 := 4;
            while (C10 > 0) do
            begin
              Dec(C10);
              Print((((-3.50) - 3.50) * Round(0.75)));
            end;
          end;
        end;
      for I11 := Length(G9) downto (-2) do
        begin
          if G8 then
            begin
              G9 := G9 + G9;
              G0 := (G0 mod Int64(-1));
            end
          else
            begin
              G3 := G3;
              Print(G7);
            end;
          begin
            C12 := 3;
            repeat
              Dec(C12);
              G2 := G2;
            until (C12 <= 0) or (G4 >= G2);
          end;
          G2 := 'a';
        end;
    except
      on E13: EInvalidOp do
        Print(((E13.ClassName + ': ') + E13.Message));
      on E14: EConvertError do
        begin
          Print(((E14.ClassName + ': ') + E14.Message));
          G3 := (G3 + ((G3 + G9) + 'ab'));
        end;
    end;
    G6 := G6;
    for I15 := (Pos('12', G9) mod 4) to 3 do
      begin
        G9 := G9 + '';
        begin
          C16 := 3;
          while (C16 > 0) do
          begin
            Dec(C16);
            Include(G1, (G7 and 31));
          end;
        end;
        G6 := G6;
      end;
  except
    on E: Exception do
      Print('uncaught ' + E.ClassName + ': ' + E.Message);
  end;
end.
